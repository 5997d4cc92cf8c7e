/*
 * Replaces the displayed text of the size and date columns in a file dialog by putting a proxy
 * over its file system model, which passes everything else through unchanged.
 */
#include "ui/FileDetailsInLanguage.h"

#include "platform/Translate.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace relayon {
namespace {

// The columns of QFileSystemModel: name, size, type, date modified.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

class TFileDetailsProxy : public QIdentityProxyModel {
public:
    TFileDetailsProxy(const QLocale &locale, QObject *parent) : QIdentityProxyModel(parent), m_locale(locale) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Null when the source is some other model or none is set; the base class then answers
        // alone.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn)
            return m_locale.toString(files->lastModified(source), QLocale::ShortFormat);
        // Folders fall through to the base class, so their size column stays as the model has it.
        if (index.column() == kSizeColumn && !files->isDir(source))
            return m_locale.formattedDataSize(files->size(source));
        return QIdentityProxyModel::data(index, role);
    }

private:
    QLocale m_locale;
};

} // namespace

void ShowFileDetailsInLanguage(QFileDialog &dialog)
{
    // The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new TFileDetailsProxy(QLocale(ActiveLanguage()), &dialog));
}

} // namespace relayon
