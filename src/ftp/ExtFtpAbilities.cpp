#include "ftp/ExtFtp.h"

#include "remote/ServerAbilities.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon {

// What the server announces in FEAT: a server that does more than it
// announces is not asked command by command.
void TExtFtp::ReadAbilities(TServerAbilities &abilities)
{
    ftp::TFtpClient &client = m_session.client();
    abilities.tls = client.tlsActive();
    abilities.protocol = abilities.tls ? u"FTPS"_s : u"FTP"_s;
    abilities.mlsd = client.hasFeature(u"MLST"_s) || client.hasFeature(u"MLSD"_s);
    abilities.mfmt = client.hasFeature(u"MFMT"_s);
    abilities.mdtm = client.hasFeature(u"MDTM"_s);
    abilities.size = client.hasFeature(u"SIZE"_s);
    abilities.restStream = client.hasFeature(u"REST STREAM"_s);
    abilities.hashCommands = OfferedDigestCommands();
    if (!client.dataProtected())
        return;
    // A listing opens a data connection, whose handshake shows whether the
    // server took the control connection's session up again.
    InvalidateListing();
    if (GetFileList().ok())
        abilities.tlsSessionResumed = client.dataSessionResumed();
}

} // namespace relayon
