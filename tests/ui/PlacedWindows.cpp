#include "PlacedWindows.h"

#include "ui/ShellDirDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

const std::vector<PlacedWindowKind> &PlacedWindowKinds()
{
    static const std::vector<PlacedWindowKind> kinds = {
        {"progress window", [] { return std::make_unique<TTransferStatus>(); },
         [](QWidget *w, TIniFile &ini) { static_cast<TTransferStatus *>(w)->saveSettings(ini); },
         [](QWidget *w, const TIniFile &ini) { static_cast<TTransferStatus *>(w)->loadSettings(ini); }},
        {"viewer", [] { return std::make_unique<TShowTextDialog>(); },
         [](QWidget *w, TIniFile &ini) { static_cast<TShowTextDialog *>(w)->saveSettings(ini); },
         [](QWidget *w, const TIniFile &ini) { static_cast<TShowTextDialog *>(w)->loadSettings(ini); }},
        {"directory chooser", [] { return std::make_unique<TShellDirDialog>(); },
         [](QWidget *w, TIniFile &ini) { static_cast<TShellDirDialog *>(w)->saveSettings(ini, u"DirDialog"_s); },
         [](QWidget *w, const TIniFile &ini) {
             static_cast<TShellDirDialog *>(w)->loadSettings(ini, u"DirDialog"_s);
         }},
    };
    return kinds;
}

} // namespace relayon::test
