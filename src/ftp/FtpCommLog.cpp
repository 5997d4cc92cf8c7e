#include "ftp/FtpCommLog.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QString oneLine(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

} // namespace

QString TFtpCommLog::maskSecrets(const QString &data)
{
    // Any line with the word in it is masked, even a file name that
    // happens to contain it: better an unreadable line than a leaked secret.
    if (data.contains(u"USER"_s))
        return u"USER xxxxxx"_s;
    if (data.contains(u"PASS"_s))
        return u"PASS xxxxxx"_s;
    if (data.startsWith(u"ACCT"_s, Qt::CaseInsensitive)) // a proxy's password
        return u"ACCT xxxxxx"_s;
    return data;
}

void TFtpCommLog::sent(const QString &data)
{
    m_log->write(u"Sent"_s, maskSecrets(oneLine(data)));
}

void TFtpCommLog::received(const QString &data)
{
    m_log->write(u"Recv"_s, oneLine(data));
}

} // namespace relayon
