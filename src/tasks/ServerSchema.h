#pragma once

#include "tasks/FtpSettings.h"
#include "tasks/TaskKeys.h"

#include <QByteArray>
#include <QString>

#include <span>

namespace relayon {

// The settings of a server that a task file stores or the settings dialog
// edits. One table says for each its key, default and protocols, so that
// the load, the save, the task check and the dialog cannot drift apart.
enum class TServerField {
    ID,
    Host,
    Port,
    Username,
    Password,
    Keyring,
    Directory,
    SecureMode,
    Passive,
    UseHost,
    ForceUtf8,
    UploadTempName,
    VerifyUploads,
    CaseMode,
    ProxyServer,
    ProxyPort,
    ProxyUsername,
    ProxyPassword,
    ProxyMode,
    Protocol,
    SshAuth,
    KeyFile,
    KeyPassphrase,
    HostKey,
    Quotes,
};

// The protocols that use a field.
enum class TProtocols : quint8 { Ftp = 1, Sftp = 2, All = 3 };

// When a save writes the key of a field.
enum class TKeyWrite {
    Always,    // for every server, whatever its protocol
    WhenSet,   // only when not the default, so older task files keep their bytes; numbers, flags, names
    WhereUsed, // only for servers whose protocol uses it; others read the default
    Never,     // kept while the program runs, not in the task file
};

// How the value stands in the task file.
enum class TStoredAs {
    Text,
    LocalPath,  // a path on this computer, '/'-separated in the file
    RemotePath, // a folder on the server
    Secret,     // enciphered; the field holds the plain bytes
    Number,     // enumerations by their ordinal
    Flag,
    Name,       // an enumeration by its name: Protocol, SshAuth
};

// Where the default of a number comes from.
enum class TDefaultFrom {
    Table,    // `defaultValue`
    Index,    // the position of the server's section: [Ftp003] has ID 3
    Protocol, // the protocol's own port
};

struct TServerKey {
    TServerField field;
    // The key's name and what its value must be; the name is empty for a
    // field kept out of the task file.
    TTaskKey check;
    TProtocols protocols;
    TKeyWrite write;
    TStoredAs storedAs;
    // For numbers, flags and names (their ordinal); texts default to empty.
    qint32 defaultValue = 0;
    TDefaultFrom defaultFrom = TDefaultFrom::Table;
};

// Every field, in the order a save writes the keys.
std::span<const TServerKey> ServerKeys();
const TServerKey &ServerKeyOf(TServerField field);

bool UsedBy(const TServerKey &key, TServerProtocol protocol);
bool FieldUsedBy(TServerField field, TServerProtocol protocol);
// Whether a save writes the key for a server of `protocol` (values that
// are the default aside), and so whether a load reads it.
bool StoredFor(const TServerKey &key, TServerProtocol protocol);

// The value a load gives a field whose key is absent, for numbers, flags
// and names; `index` is the position of the server's section.
qint32 ServerKeyDefault(const TServerKey &key, qint32 index, TServerProtocol protocol);

// The field's value, by the kind it is stored as: texts and paths,
// secrets (the plain bytes and the stored text), or numbers (flags as 0
// and 1, enumerations by ordinal). Asking a field of another kind is a
// programming error.
QString &ServerText(TFtpSettings &server, TServerField field);
const QString &ServerText(const TFtpSettings &server, TServerField field);
QByteArray &ServerSecret(TFtpSettings &server, TServerField field);
const QByteArray &ServerSecret(const TFtpSettings &server, TServerField field);
QString &StoredSecret(TFtpSettings &server, TServerField field);
const QString &StoredSecret(const TFtpSettings &server, TServerField field);
qint32 ServerNumber(const TFtpSettings &server, TServerField field);
void SetServerNumber(TFtpSettings &server, TServerField field, qint32 value);

} // namespace relayon
