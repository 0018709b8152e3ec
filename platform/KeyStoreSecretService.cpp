#include "platform/Broadcast.h"
#include "platform/KeyStore.h"

#include <QObject>
#include <QStringDecoder>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Starts the job and waits for its end. The finished signal may come from inside start() when no
// backend is there, so the wait is armed before the job starts; it resumes from the event loop, not
// inside the signal, because the caller deletes the job as soon as it has read the outcome.
QCoro::Task<> run(QKeychain::Job& job, const QString& account) {
    Broadcast<bool> done;
    QObject::connect(
        &job, &QKeychain::Job::finished, &job, [done]() mutable { done.set(true); }, Qt::QueuedConnection);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.start();
    co_await done.wait();
}

QString failureText(const QKeychain::Job& job) {
    const QString text = job.errorString().trimmed();
    return text.isEmpty() ? QStringLiteral("the Secret Service did not answer") : text;
}

} // namespace

QCoro::Task<KeyStore::ReadResult> SecretServiceKeyStore::read(QString account) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    co_await run(*job, account);
    switch (job->error()) {
    case QKeychain::NoError: {
        // Bytes that are not UTF-8 text are no key (decoding them would yield one of replacement marks).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(job->binaryData());
        if (utf8.hasError())
            co_return std::optional<QString>();
        co_return std::optional<QString>(std::move(text));
    }
    case QKeychain::EntryNotFound:
        co_return std::optional<QString>();
    default:
        co_return std::unexpected(failureText(*job));
    }
}

QCoro::Task<KeyStore::SaveResult> SecretServiceKeyStore::save(QString value, QString account) {
    if (value.isEmpty()) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
        co_await run(*job, account);
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
            co_return {};
        co_return std::unexpected(failureText(*job));
    }
    // The Secret Service replaces an item with the same attributes in this one call, so a
    // failed write leaves the earlier key in place.
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setTextData(value);
    co_await run(*job, account);
    if (job->error() == QKeychain::NoError)
        co_return {};
    co_return std::unexpected(failureText(*job));
}
