#include "testsupport/SftpTestSettings.h"

namespace relayon::test {

TFtpSettings SftpTaskServerFor(const SshServer &server, qint32 id, const QString &folder, quint16 port)
{
    TFtpSettings s;
    s.ID = id;
    s.FtpPar.Protocol = TServerProtocol::Sftp;
    s.FtpPar.Host = server.host();
    s.FtpPar.Port = port != 0 ? port : server.port();
    s.FtpPar.Username = server.user();
    s.FtpPar.Directory = folder;
    s.FtpPar.SshAuth = TSshAuth::KeyFile;
    s.FtpPar.KeyFile = server.clientKeyPath();
    s.FtpPar.ConnTimeout = 10000;
    return s;
}

} // namespace relayon::test
