#include "sftp/SshLogin.h"

#include "platform/Translate.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

int knownHostKeyType(int hostKeyType)
{
    switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// What known_hosts says of the key: a match, another key of the same type
// for the host (changed), or nothing.
THostKeyVerdict knownHostsVerdict(const TSshSession &session, const QString &host, int port, const QString &file)
{
    if (file.isEmpty() || !QFile::exists(file))
        return THostKeyVerdict::Unknown;
    const TKnownHostsPtr known(libssh2_knownhost_init(session.handle()));
    if (!known || libssh2_knownhost_readfile(known.get(), QFile::encodeName(file).constData(),
                                             LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0)
        return THostKeyVerdict::Unknown;
    int type = 0;
    const QByteArray key = session.hostKey(type);
    const int knownType = knownHostKeyType(type);
    if (key.isEmpty() || knownType == LIBSSH2_KNOWNHOST_KEY_UNKNOWN)
        return THostKeyVerdict::Unknown;
    libssh2_knownhost *entry = nullptr;
    const int check = libssh2_knownhost_checkp(
        known.get(), host.toUtf8().constData(), port, key.constData(), size_t(key.size()),
        LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownType, &entry);
    switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return THostKeyVerdict::Trusted;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return THostKeyVerdict::Changed;
    default:
        return THostKeyVerdict::Unknown;
    }
}

QString withoutPadding(QString fingerprint)
{
    while (fingerprint.endsWith(u'='))
        fingerprint.chop(1);
    return fingerprint.trimmed();
}

// Answers the server's prompts of a keyboard-interactive log-in with the
// password; the library frees the answers.
void answerWithPassword(const char *, int, const char *, int, int prompts, const LIBSSH2_USERAUTH_KBDINT_PROMPT *,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **abstract)
{
    const auto *password = static_cast<const QByteArray *>(*abstract);
    for (int i = 0; i < prompts; ++i) {
        responses[i].text = static_cast<char *>(std::malloc(size_t(password->size()) + 1));
        if (!responses[i].text) {
            responses[i].length = 0;
            continue;
        }
        std::memcpy(responses[i].text, password->constData(), size_t(password->size()));
        responses[i].length = unsigned(password->size());
    }
}

TSshError logInWithPassword(TSshSession &session, const QByteArray &user, const QByteArray &password)
{
    LIBSSH2_SESSION *s = session.handle();
    const char *methods = session.repeatForPointer<char>(
        [&] { return libssh2_userauth_list(s, user.constData(), unsigned(user.size())); });
    const QByteArray offered = methods ? QByteArray(methods) : QByteArray();
    if (!methods && libssh2_userauth_authenticated(s))
        return {};
    int rc = 0;
    if (offered.contains("password") || !offered.contains("keyboard-interactive")) {
        rc = session.repeat([&] {
            return libssh2_userauth_password_ex(s, user.constData(), unsigned(user.size()), password.constData(),
                                                unsigned(password.size()), nullptr);
        });
    } else {
        *libssh2_session_abstract(s) = const_cast<QByteArray *>(&password);
        rc = session.repeat([&] {
            return libssh2_userauth_keyboard_interactive_ex(s, user.constData(), unsigned(user.size()),
                                                            &answerWithPassword);
        });
        *libssh2_session_abstract(s) = nullptr;
    }
    return rc == 0 ? TSshError{} : session.lastError(rc);
}

TSshError logInWithKeyFile(TSshSession &session, const QByteArray &user, const TSshCredentials &credentials)
{
    const QByteArray keyFile = QFile::encodeName(KeyFilePath(credentials.keyFile));
    const int rc = session.repeat([&] {
        return libssh2_userauth_publickey_fromfile_ex(session.handle(), user.constData(), unsigned(user.size()),
                                                      nullptr, keyFile.constData(),
                                                      credentials.passphrase.constData());
    });
    if (rc == LIBSSH2_ERROR_FILE)
        return {rc, 0, tx("The key file cannot be read, or the passphrase is wrong")};
    return rc == 0 ? TSshError{} : session.lastError(rc);
}

// Offers the agent's keys one by one until the server takes one.
TSshError logInWithAgent(TSshSession &session, const QByteArray &user)
{
    const TAgentPtr agent(libssh2_agent_init(session.handle()));
    if (!agent)
        return {LIBSSH2_ERROR_ALLOC, 0, tx("Out of memory")};
    if (session.repeat([&] { return libssh2_agent_connect(agent.get()); }) != 0
        || session.repeat([&] { return libssh2_agent_list_identities(agent.get()); }) != 0)
        return {LIBSSH2_ERROR_AGENT_PROTOCOL, 0, tx("No SSH agent answers (SSH_AUTH_SOCK)")};
    libssh2_agent_publickey *identity = nullptr;
    libssh2_agent_publickey *previous = nullptr;
    while (libssh2_agent_get_identity(agent.get(), &identity, previous) == 0) {
        const int rc = session.repeat([&] { return libssh2_agent_userauth(agent.get(), user.constData(), identity); });
        if (rc == 0)
            return {};
        if (rc == kSshCancelled || rc == LIBSSH2_ERROR_TIMEOUT)
            return session.lastError(rc);
        previous = identity;
    }
    return {LIBSSH2_ERROR_AUTHENTICATION_FAILED, 0, tx("The server took none of the SSH agent's keys")};
}

} // namespace

QString UserKnownHostsFile()
{
    return QDir::homePath() + u"/.ssh/known_hosts"_s;
}

THostKeyVerdict CheckHostKey(const TSshSession &session, const QString &host, int port, const QString &pinned,
                             const QString &knownHosts)
{
    const THostKeyVerdict known = knownHostsVerdict(session, host, port, knownHosts);
    if (known == THostKeyVerdict::Changed)
        return known;
    if (!pinned.trimmed().isEmpty())
        return withoutPadding(pinned) == session.hostKeyFingerprint() ? THostKeyVerdict::Trusted
                                                                      : THostKeyVerdict::Changed;
    return known;
}

TSshError LogIn(TSshSession &session, const TSshCredentials &credentials)
{
    const QByteArray user = credentials.user.toUtf8();
    TSshError result;
    switch (credentials.method) {
    case TSshAuth::Password:
        result = logInWithPassword(session, user, credentials.password);
        break;
    case TSshAuth::KeyFile:
        result = logInWithKeyFile(session, user, credentials);
        break;
    case TSshAuth::Agent:
        result = logInWithAgent(session, user);
        break;
    }
    if (!result.ok() && result.code == LIBSSH2_ERROR_AUTHENTICATION_FAILED)
        result.text = tx("Login incorrect");
    if (!result.ok() && result.code == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED)
        result.text = tx("The server refused the key");
    return result;
}

QString KeyFilePath(const QString &keyFile)
{
    if (keyFile.startsWith(u"~/"_s))
        return QDir::homePath() + keyFile.mid(1);
    return keyFile;
}

bool KeyNeedsPassphrase(const QString &keyFile)
{
    QFile file(KeyFilePath(keyFile));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    if (text.contains("ENCRYPTED"))
        return true;
    static constexpr char kBegin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype begin = text.indexOf(kBegin);
    const qsizetype end = text.indexOf("-----END", begin + 1);
    if (begin < 0 || end < 0)
        return false;
    const QByteArray body =
        QByteArray::fromBase64(text.mid(begin + qsizetype(sizeof kBegin) - 1, end - begin - qsizetype(sizeof kBegin) + 1));
    // "openssh-key-v1\0", then the cipher's name as a length and the text.
    static constexpr char kMagic[] = "openssh-key-v1";
    const qsizetype at = qsizetype(sizeof kMagic);
    if (!body.startsWith(kMagic) || body.size() < at + 4)
        return false;
    const quint32 length = (quint32(quint8(body[at])) << 24) | (quint32(quint8(body[at + 1])) << 16)
        | (quint32(quint8(body[at + 2])) << 8) | quint32(quint8(body[at + 3]));
    return body.mid(at + 4, qsizetype(length)) != "none";
}

} // namespace relayon::sftp
