#include "tasks/FtpSettings.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

QString FtpServerUrl(const TFtpParams &par, bool withDirectory)
{
    QString url = (par.SecureMode > 0 ? u"ftps://"_s : u"ftp://"_s) + par.Host + u':' + QString::number(par.Port);
    if (withDirectory)
        url += u'/' + par.Directory;
    return url;
}

} // namespace relayon
