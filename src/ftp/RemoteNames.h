#pragma once

#include "tasks/FtpSettings.h"

#include <QString>
#include <QStringView>

namespace relayon {

// How the program's names become the server's and back: characters the
// server cannot take are replaced by "%" and four hex digits, the case is
// changed as configured, and a path with blanks is quoted when asked.
class TRemoteNames {
public:
    TTextChange caseMode = TTextChange::tcNone;
    bool useQuotes = false;
    QString replaceChars; // each one is sent as "%XXXX"

    QString toServer(const QString &name) const;
    QString fromServer(const QString &name) const;
    QString quoted(const QString &path) const;
};

// A mask of "*", "?" and "[set]" (ranges with "-", "!" negates), compared
// without regard to case.
bool MatchesFtpMask(QStringView mask, QStringView name);

} // namespace relayon
