#include "tasks/ServerSchema.h"

#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

using F = TServerField;

bool isText(const TServerKey &key)
{
    return key.storedAs == TStoredAs::Text || key.storedAs == TStoredAs::LocalPath
           || key.storedAs == TStoredAs::RemotePath;
}

// A value of the field that is not its default, in the field's range.
void setOtherThanDefault(TFtpSettings &server, const TServerKey &key, qint32 index)
{
    const QString name = key.check.name.toString();
    if (isText(key))
        ServerText(server, key.field) = u"/other/"_s + name;
    else if (key.storedAs == TStoredAs::Secret)
        ServerSecret(server, key.field) = "secret-" + name.toUtf8();
    else if (key.storedAs == TStoredAs::Flag)
        SetServerNumber(server, key.field, ServerKeyDefault(key, index, server.FtpPar.Protocol) == 0);
    else
        SetServerNumber(server, key.field, ServerKeyDefault(key, index, server.FtpPar.Protocol) + 1);
}

// A complete server of `protocol` with every stored field other than its
// default; the password stays in the file.
TFtpSettings serverWithEveryKeySet(TServerProtocol protocol, qint32 index)
{
    TFtpSettings server;
    server.FtpPar.Protocol = protocol;
    for (const TServerKey &key : ServerKeys())
        if (StoredFor(key, protocol) && key.field != F::Protocol && key.field != F::Keyring)
            setOtherThanDefault(server, key, index);
    return server;
}

CopyTask saveAndLoad(const CopyTask &task)
{
    const std::optional<TIniFile> ini = SaveTaskToIni(task);
    EXPECT_TRUE(ini.has_value());
    CopyTask loaded;
    if (ini)
        LoadTaskFromIni(loaded, TIniFile::fromText(ini->toText()), u"/data/tasks"_s);
    return loaded;
}

// What a load gave an absent key before the table: the defaults of a new
// server, the section's position as its ID and SSH's port for SFTP.
qint32 earlierDefault(TServerField field, qint32 index, TServerProtocol protocol)
{
    if (field == F::ID)
        return index;
    if (field == F::Port && protocol == TServerProtocol::Sftp)
        return kSftpPort;
    return ServerNumber(TFtpSettings{}, field);
}

std::string why(const TServerKey &key, TServerProtocol protocol)
{
    return QString(key.check.name.toString() + u" of an "_s + ProtocolName(protocol) + u" server"_s).toStdString();
}

} // namespace

TEST(ServerSchema, EveryFieldHasOneRowAndEveryKeyItsOwnName)
{
    QSet<qint32> fields;
    QSet<QString> names;
    for (const TServerKey &key : ServerKeys()) {
        EXPECT_FALSE(fields.contains(qint32(key.field))) << qint32(key.field);
        fields.insert(qint32(key.field));
        EXPECT_EQ(key.check.name.isEmpty(), key.write == TKeyWrite::Never) << qint32(key.field);
        if (key.write == TKeyWrite::Never)
            continue;
        const QString name = key.check.name.toString();
        EXPECT_FALSE(names.contains(name.toCaseFolded())) << name.toStdString();
        names.insert(name.toCaseFolded());
        EXPECT_EQ(FindTaskKey(TTaskSection::Ftp, key.check.name), &key.check) << "the task check knows the key";
    }
    EXPECT_EQ(fields.size(), qint32(F::Quotes) + 1);
}

// Each field alone, so that one field written under another's key or not
// read back shows as that field.
TEST(ServerSchema, EveryKeySurvivesASaveAndALoadWithAValueOtherThanItsDefault)
{
    for (const TServerKey &key : ServerKeys()) {
        const TServerProtocol protocol = UsedBy(key, TServerProtocol::Ftp) && key.field != F::Protocol
                                             ? TServerProtocol::Ftp
                                             : TServerProtocol::Sftp;
        if (!StoredFor(key, protocol))
            continue;
        CopyTask task;
        TFtpSettings &server = task.addServer();
        server.ID = 0;
        server.FtpPar.Host = u"host"_s;
        server.FtpPar.Username = u"user"_s;
        server.FtpPar.Protocol = protocol;
        if (key.field != F::Protocol)
            setOtherThanDefault(server, key, 0);

        const TIniFile ini = *SaveTaskToIni(task);
        EXPECT_TRUE(ini.valueExists(u"Ftp000"_s, key.check.name.toString())) << why(key, protocol);
        const CopyTask loaded = saveAndLoad(task);
        ASSERT_EQ(loaded.FtpServers.size(), 1u) << why(key, protocol);
        EXPECT_EQ(loaded.FtpServers[0].ID, server.ID) << why(key, protocol);
        EXPECT_EQ(loaded.FtpServers[0].FtpPar, server.FtpPar) << why(key, protocol);
    }
}

// The other keys are all set, so a default that comes from another key's
// value would show.
TEST(ServerSchema, AMissingKeyLoadsTheDefaultALoadAlwaysGaveIt)
{
    const qint32 index = 1;
    for (const TServerProtocol protocol : {TServerProtocol::Ftp, TServerProtocol::Sftp}) {
        CopyTask task;
        task.addServer();
        task.addServer() = serverWithEveryKeySet(protocol, index);
        const TIniFile saved = *SaveTaskToIni(task);
        for (const TServerKey &key : ServerKeys()) {
            if (!StoredFor(key, protocol))
                continue;
            TIniFile ini = saved;
            ini.deleteKey(u"Ftp001"_s, key.check.name.toString());
            CopyTask loaded;
            LoadTaskFromIni(loaded, ini, u"/data/tasks"_s);
            const bool dropped = key.field == F::Host || (key.field == F::Username && protocol == TServerProtocol::Ftp);
            if (dropped) {
                EXPECT_TRUE(loaded.FtpServers.empty()) << "no server without " << why(key, protocol);
                continue;
            }
            ASSERT_EQ(loaded.FtpServers.size(), 1u) << why(key, protocol);
            const TFtpSettings &server = loaded.FtpServers[0];
            // Without Protocol the server is an FTP one, whose SSH keys are
            // not read.
            const TServerProtocol read = server.FtpPar.Protocol;
            if (isText(key))
                EXPECT_TRUE(ServerText(server, key.field).isEmpty()) << why(key, protocol);
            else if (key.storedAs == TStoredAs::Secret)
                EXPECT_TRUE(ServerSecret(server, key.field).isEmpty()) << why(key, protocol);
            else {
                EXPECT_EQ(ServerNumber(server, key.field), ServerKeyDefault(key, index, read)) << why(key, protocol);
                EXPECT_EQ(ServerNumber(server, key.field), earlierDefault(key.field, index, read))
                    << why(key, protocol);
            }
        }
    }
}
