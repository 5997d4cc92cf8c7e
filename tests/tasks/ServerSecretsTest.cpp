#include "tasks/ServerSecrets.h"

#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

// The host names the server: letters in upper case, a dot between letters
// or digits as "_", every other character as "__<hex>_".
TEST(ServerSecrets, EnvironmentVariableNames)
{
    const struct {
        QString host;
        TServerSecret secret;
        QString variable;
    } rows[] = {
        {u"ftp.example.com"_s, TServerSecret::Password, u"RELAYON_PASSWORD_FTP_EXAMPLE_COM"_s},
        {u"Build-Server 2"_s, TServerSecret::KeyPassphrase, u"RELAYON_PASSPHRASE_BUILD__2D_SERVER__20_2"_s},
        {u"127.0.0.1"_s, TServerSecret::ProxyPassword, u"RELAYON_PROXY_PASSWORD_127_0_0_1"_s},
        {u"dépôt.example"_s, TServerSecret::Password, u"RELAYON_PASSWORD_D__E9_P__F4_T_EXAMPLE"_s},
        {u"[::1]"_s, TServerSecret::Password, u"RELAYON_PASSWORD___5B___3A___3A_1__5D_"_s},
    };
    for (const auto &row : rows) {
        TFtpParams par;
        par.Host = row.host;
        par.Caption = u"Display name"_s;
        EXPECT_EQ(SecretVariable(row.secret, par), row.variable) << row.host.toStdString();
    }
}

// A server whose password is in the keyring is saved without it, keeps the
// switch, and an older task without the key reads as before.
TEST(ServerSecrets, KeyringServerKeepsNoPasswordInTheTaskFile)
{
    CopyTask task;
    TFtpSettings &server = task.addServer();
    server.FtpPar.Host = u"ftp.example.org"_s;
    server.FtpPar.Username = u"deploy"_s;
    // The password is present in memory, so its absence from the saved task is due to the Keyring
    // switch and not to an empty field.
    server.FtpPar.Password = "in-the-keyring";
    server.FtpPar.Keyring = true;
    TFtpSettings &plain = task.addServer();
    plain.FtpPar.Host = u"ftp.example.net"_s;
    plain.FtpPar.Username = u"deploy"_s;
    plain.FtpPar.Password = "in-the-task";

    const std::optional<TIniFile> ini = SaveTaskToIni(task);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->readString(u"Ftp000"_s, u"Password"_s), QString());
    EXPECT_TRUE(ini->readBool(u"Ftp000"_s, u"Keyring"_s, false));
    EXPECT_FALSE(ini->valueExists(u"Ftp001"_s, u"Keyring"_s)) << "a task without the keyring is saved as before";
    // The password is stored in enciphered form, so the test asks only that something is there;
    // the load below proves that it can be read back.
    EXPECT_FALSE(ini->readString(u"Ftp001"_s, u"Password"_s).isEmpty());

    CopyTask loaded;
    LoadTaskFromIni(loaded, *ini, u"/data/tasks"_s);
    ASSERT_EQ(loaded.FtpServers.size(), 2u);
    EXPECT_TRUE(loaded.FtpServers[0].FtpPar.Keyring);
    EXPECT_TRUE(loaded.FtpServers[0].FtpPar.Password.isEmpty());
    EXPECT_FALSE(loaded.FtpServers[1].FtpPar.Keyring);
    EXPECT_EQ(loaded.FtpServers[1].FtpPar.Password, QByteArray("in-the-task"));
}
