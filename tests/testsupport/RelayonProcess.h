#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace relayon::test {

struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the relayon executable (the build's, or `program`) as a user would,
// with a home and settings folder of its own so that no test sees another's
// settings.
class RelayonProcess {
public:
    explicit RelayonProcess(const QString &program = QStringLiteral(RELAYON_BINARY));
    QProcessEnvironment &environment() { return m_env; }
    QString home() const { return m_home.path(); }
    ProcessResult run(const QStringList &arguments, const QString &workingDir = {}, int timeoutMs = 120000) const;
    // Starts relayon the same way without waiting for it, for a test that
    // acts on the running process (kills it, watches its files).
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QString &workingDir = {}) const;

private:
    QString m_program;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

// A throwaway OpenPGP signing key in a GNUPGHOME of its own, protected by
// `passphrase` when one is given (the agent does not remember it).
class GpgHome {
public:
    explicit GpgHome(const QString &passphrase = {});
    ~GpgHome();
    GpgHome(const GpgHome &) = delete;
    GpgHome &operator=(const GpgHome &) = delete;

    bool isValid() const { return !m_keyId.isEmpty(); }
    QString path() const { return m_dir.path(); }
    QString keyId() const { return m_keyId; }
    // Exit code of gpg --verify for a detached signature.
    int verify(const QString &signature, const QString &data) const;

private:
    int gpg(const QStringList &arguments, QString *output = nullptr) const;

    QTemporaryDir m_dir;
    QString m_passphrase;
    QString m_keyId;
};

} // namespace relayon::test
