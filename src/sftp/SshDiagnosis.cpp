#include "sftp/SshDiagnosis.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

constexpr int kKeptLines = 8;

struct TPattern {
    TSshFailure failure;
    const char16_t *text;
};

// In order of precedence; the first that any line matches decides.
const TPattern kPatterns[] = {
    {TSshFailure::HostKeyRevoked, u"REVOKED HOST KEY DETECTED"},
    {TSshFailure::HostKeyRevoked, u"is marked as revoked"},
    {TSshFailure::HostKeyChanged, u"REMOTE HOST IDENTIFICATION HAS CHANGED"},
    {TSshFailure::HostKeyChanged, u"has changed and you have requested strict checking"},
    {TSshFailure::HostKeyUnknown, u"host key is known for"},
    {TSshFailure::HostKeyUnknown, u"Host key verification failed"},
    {TSshFailure::AuthFailed, u"Permission denied"},
    {TSshFailure::AuthFailed, u"Too many authentication failures"},
    {TSshFailure::SubsystemFailed, u"subsystem request failed"},
    {TSshFailure::NameNotResolved, u"Could not resolve hostname"},
    {TSshFailure::NameNotResolved, u"Name or service not known"},
    {TSshFailure::ConnectionRefused, u"Connection refused"},
    {TSshFailure::TimedOut, u"timed out"},
};

// "No ED25519 host key is known for ...", "The fingerprint for the ED25519
// key sent by the remote host is" followed by the fingerprint.
void ReadOfferedKey(const QStringList &lines, TSshDiagnosis &diagnosis)
{
    static const QRegularExpression unknown(u"^No (\\S+) host key is known for "_s);
    static const QRegularExpression sent(u"The fingerprint for the (\\S+) key sent by the remote host is"_s);
    static const QRegularExpression fingerprint(u"^(SHA256:[A-Za-z0-9+/]+)"_s);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto m = unknown.match(lines[i]); m.hasMatch())
            diagnosis.keyType = m.captured(1);
        if (const auto m = sent.match(lines[i]); m.hasMatch()) {
            diagnosis.keyType = m.captured(1);
            if (i + 1 < lines.size())
                diagnosis.fingerprint = fingerprint.match(lines[i + 1].trimmed()).captured(1);
        }
    }
}

} // namespace

bool TSshDiagnosis::hostKeyFailure() const
{
    return failure == TSshFailure::HostKeyUnknown || failure == TSshFailure::HostKeyChanged
           || failure == TSshFailure::HostKeyRevoked || failure == TSshFailure::HostKeyNotPinned;
}

bool TSshDiagnosis::retryable() const
{
    return failure == TSshFailure::TimedOut || failure == TSshFailure::ConnectionRefused
           || failure == TSshFailure::Other;
}

TSshDiagnosis DiagnoseSshOutput(const QStringList &lines)
{
    TSshDiagnosis diagnosis;
    diagnosis.lastLines = lines.mid(qMax<qsizetype>(0, lines.size() - kKeptLines));
    diagnosis.failure = TSshFailure::Other;
    for (const TPattern &pattern : kPatterns) {
        const QString text = QString::fromUtf16(pattern.text);
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [&](const QString &line) { return line.contains(text); });
        if (found) {
            diagnosis.failure = pattern.failure;
            break;
        }
    }
    if (diagnosis.hostKeyFailure())
        ReadOfferedKey(lines, diagnosis);
    return diagnosis;
}

QString TSshDiagnosis::text(const QString &server) const
{
    const QString key = fingerprint.isEmpty()
                            ? QString()
                            : SafeFormat(tx(" The server offers the %s key %s; if that is the right key, put \"HostKey=%s\" into the task."),
                                         {keyType, fingerprint, fingerprint});
    switch (failure) {
    case TSshFailure::None:
        return {};
    case TSshFailure::HostKeyUnknown:
        return SafeFormat(tx("The host key of %s is not known."), {server}) + key;
    case TSshFailure::HostKeyChanged:
        return SafeFormat(tx("The host key of %s has changed: another server may be listening in between."), {server}) + key;
    case TSshFailure::HostKeyRevoked:
        return SafeFormat(tx("The host key of %s has been revoked."), {server});
    case TSshFailure::HostKeyNotPinned:
        return SafeFormat(tx("%s offers no host key with the fingerprint of the task."), {server}) + key;
    case TSshFailure::AuthFailed:
        return SafeFormat(tx("The login to %s was refused."), {server});
    case TSshFailure::ConnectionRefused:
        return SafeFormat(tx("%s refused the connection."), {server});
    case TSshFailure::TimedOut:
        return SafeFormat(tx("%s did not answer in time."), {server});
    case TSshFailure::NameNotResolved:
        return SafeFormat(tx("The name %s is not known."), {server});
    case TSshFailure::SubsystemFailed:
        return SafeFormat(tx("%s offers no SFTP service."), {server});
    case TSshFailure::Cancelled:
        return tx("The connection was cancelled.");
    case TSshFailure::SetupFailed:
        return detail;
    case TSshFailure::Other:
        break;
    }
    const QString last = lastLines.isEmpty() ? tx("ssh ended without a word") : lastLines.last();
    return SafeFormat(tx("The connection to %s failed: %s"), {server, last});
}

} // namespace relayon::sftp
