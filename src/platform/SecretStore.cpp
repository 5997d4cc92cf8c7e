#include "platform/SecretStore.h"

#include "platform/Translate.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace relayon {

namespace {

TSecretResult::TKind kindOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return TSecretResult::TKind::Ok;
    case QKeychain::EntryNotFound:
        return TSecretResult::TKind::NotFound;
    default:
        return TSecretResult::TKind::Failed;
    }
}

// Starts the job and waits for its end; a job that does not end in time is
// left to finish on its own (it deletes itself then), since destroying a
// running job would cut off its D-Bus call.
TSecretResult runJob(QKeychain::Job *job, int timeoutMs)
{
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return {TSecretResult::TKind::Failed, {}, tx("the system keyring did not answer in time")};
    }
    TSecretResult result{kindOf(job->error()), {}, job->errorString()};
    if (const auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(job); reader && result.ok())
        result.secret = reader->binaryData();
    return result;
}

template <typename TJob>
std::unique_ptr<TJob> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<TJob>(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    return job;
}

// Runs a job made by makeJob(); the job outlives the call only when it
// timed out, and then deletes itself.
template <typename TJob>
TSecretResult finish(std::unique_ptr<TJob> job, int timeoutMs)
{
    TSecretResult result = runJob(job.get(), timeoutMs);
    if (job->autoDelete())
        (void)job.release();
    return result;
}

} // namespace

TSecretResult TSecretStore::read(const QString &key) const
{
    return finish(makeJob<QKeychain::ReadPasswordJob>(m_service, key), m_timeoutMs);
}

TSecretResult TSecretStore::write(const QString &key, const QByteArray &secret) const
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    return finish(std::move(job), m_timeoutMs);
}

TSecretResult TSecretStore::remove(const QString &key) const
{
    return finish(makeJob<QKeychain::DeletePasswordJob>(m_service, key), m_timeoutMs);
}

} // namespace relayon
