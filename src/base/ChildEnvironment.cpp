#include "base/ChildEnvironment.h"

#include <unistd.h>

extern char **environ;

namespace relayon {

bool IsOwnSecretVariable(QByteArrayView entry)
{
    static constexpr const char *kPrefixes[] = {"RELAYON_PASSWORD_", "RELAYON_PASSPHRASE_",
                                                "RELAYON_PROXY_PASSWORD_"};
    static constexpr const char *kNames[] = {"RELAYON_GPG_PASSPHRASE", "RELAYON_CIPHER_KEY", "RELAYON_CIPHER_MASK"};
    for (const char *prefix : kPrefixes) {
        if (entry.startsWith(prefix))
            return true;
    }
    const qsizetype equals = entry.indexOf('=');
    const QByteArrayView name = equals < 0 ? entry : entry.first(equals);
    for (const char *known : kNames) {
        if (name == known)
            return true;
    }
    return false;
}

QList<QByteArray> ChildEnvironmentEntries()
{
    QList<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (!IsOwnSecretVariable(*entry))
            entries.append(QByteArray(*entry));
    }
    return entries;
}

QProcessEnvironment ChildProcessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (IsOwnSecretVariable(name.toUtf8()))
            environment.remove(name);
    }
    return environment;
}

} // namespace relayon
