#pragma once

#include "platform/SecretStore.h"
#include "tasks/FtpSettings.h"
#include "tasks/ServerSecrets.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace relayon {

class TRunReporter;

// Where the secrets of a server come from in a run, before anybody is
// asked: an environment variable overrides the task, then the system
// keyring fills a password the task keeps there. Each server is looked at
// once per run; the secrets go into the parameters of a connection only,
// never into the task, which the window may save later.
class TServerCredentials {
public:
    explicit TServerCredentials(TRunReporter &reporter);
    TServerCredentials(TRunReporter &reporter, TSecretStore keyring);

    // Puts the secrets found for `server` into `par`, a copy of its
    // parameters; a secret found nowhere is left as the task has it.
    void apply(const TFtpSettings &server, TFtpParams &par);

private:
    struct TSecrets {
        std::optional<QByteArray> password;
        std::optional<QByteArray> passphrase;
        std::optional<QByteArray> proxyPassword;
    };

    TSecrets resolve(const TFtpParams &par);
    std::optional<QByteArray> fromEnvironment(TServerSecret secret, const TFtpParams &par);
    std::optional<QByteArray> fromKeyring(const TFtpParams &par);

    TRunReporter &m_reporter;
    TSecretStore m_keyring;
    std::map<qint32, TSecrets> m_found; // by server ID
};

} // namespace relayon
