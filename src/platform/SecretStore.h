#pragma once

#include <QByteArray>
#include <QString>

namespace relayon {

// The outcome of one request to the system keyring. Every failure (no
// secret service, a locked keyring the user did not open, no answer) is
// handled alike: the password has to come from elsewhere.
struct TSecretResult {
    enum class TKind { Ok, NotFound, Failed };
    TKind kind = TKind::Ok;
    QByteArray secret; // with Ok of a read
    QString error;     // the keyring's own words otherwise

    bool ok() const { return kind == TKind::Ok; }
};

// Passwords in the desktop's secret service, under one service name. The
// keyring answers asynchronously; every call here waits for the answer in
// a local event loop, at most `timeoutMs`, so the window stays painted and
// a terminal run (with its QCoreApplication) works the same.
class TSecretStore {
public:
    explicit TSecretStore(QString service, int timeoutMs = kDefaultTimeoutMs)
        : m_service(std::move(service)), m_timeoutMs(timeoutMs)
    {
    }

    TSecretResult read(const QString &key) const;
    TSecretResult write(const QString &key, const QByteArray &secret) const;
    TSecretResult remove(const QString &key) const;

    // Long enough for a keyring that first asks the user to unlock it.
    static constexpr int kDefaultTimeoutMs = 60000;

private:
    QString m_service;
    int m_timeoutMs;
};

} // namespace relayon
