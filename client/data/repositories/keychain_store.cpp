#include "data/repositories/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <memory>

namespace {

// Starts the job and waits for its end. The job is owned here rather than deleting itself,
// so its result can still be read after the wait.
QCoro::Task<QKeychain::Error> run(QKeychain::Job* job, QString key) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    co_return job->error();
}

}  // namespace

KeychainStore::KeychainStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(_service);
    // Awaited results are bound to a name first: GCC 12 miscompiles a co_await inside an
    // if condition.
    const QKeychain::Error error = co_await run(job.get(), key);
    if (error != QKeychain::NoError) co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> KeychainStore::write(QString key, QString secret) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
    job->setTextData(secret);
    const QKeychain::Error error = co_await run(job.get(), key);
    co_return error == QKeychain::NoError;
}

QCoro::Task<bool> KeychainStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(_service);
    const QKeychain::Error error = co_await run(job.get(), key);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
