#pragma once

// Waits for the event that proves a thing, never for a stretch of wall-clock time. A test that shows
// something did not happen first waits here for what would have caused it (the late reply was read),
// then asserts its absence. The time limits only guard against a hang.

#include "platform/Network.h"
#include "support/FakeServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>

namespace settle {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds guard = 10s;

// Runs the work already queued (posted events, zero-time timers and what they queue in turn), no more.
inline void posted() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Runs the event loop until `done` holds, calling `step` between turns (a fake clock moving on), then
// runs what the last turn queued. False when the guard ran out first.
inline bool until(const std::function<bool()>& done, const std::function<void()>& step = {},
                  std::chrono::milliseconds limit = guard) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (step)
            step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    posted();
    return true;
}

// Until the work handed to the global thread pool has ended, and what it queued here has run.
inline bool workers(std::chrono::milliseconds limit = guard) {
    const bool done = QThreadPool::globalInstance()->waitForDone(int(limit.count()));
    posted();
    return done;
}

// Replies of the shared network read to their end since this was made, by path. A reply counts once its
// finished signal is over, so the code awaiting it has run up to its next wait.
class Replies {
public:
    Replies()
        : m_read(std::make_shared<QHash<QString, int>>()),
          m_connection(QObject::connect(&sharedNetwork(), &QNetworkAccessManager::finished,
                                        [read = m_read](QNetworkReply* reply) {
                                            ++(*read)[reply->url().path()];
                                            ++(*read)[method(*reply) + u' ' + reply->url().path()];
                                        })) {}
    ~Replies() { QObject::disconnect(m_connection); }
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;

    // `path` alone, or a method and the path ("POST /api/x").
    int read(const QString& path) const { return m_read->value(path); }
    // Until `n` replies for `path` have been read, and what their reading queued has run.
    bool waitFor(const QString& path, int n = 1, std::chrono::milliseconds limit = guard) const {
        return until([&] { return read(path) >= n; }, {}, limit);
    }

private:
    static QString method(const QNetworkReply& reply) {
        switch (reply.operation()) {
        case QNetworkAccessManager::GetOperation:
            return QStringLiteral("GET");
        case QNetworkAccessManager::PostOperation:
            return QStringLiteral("POST");
        case QNetworkAccessManager::PutOperation:
            return QStringLiteral("PUT");
        case QNetworkAccessManager::DeleteOperation:
            return QStringLiteral("DELETE");
        case QNetworkAccessManager::HeadOperation:
            return QStringLiteral("HEAD");
        default:
            return QString::fromLatin1(reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
        }
    }

    std::shared_ptr<QHash<QString, int>> m_read;
    QMetaObject::Connection m_connection;
};

// Until the shared network has no reply on its way but those to the paths in `held` (kept open by the test).
inline bool answered(const QStringList& held = {}, std::chrono::milliseconds limit = guard) {
    return until(
        [&] {
            posted(); // what a reply's reading queued may send the next request
            for (const QNetworkReply* reply : sharedNetwork().findChildren<QNetworkReply*>())
                if (reply->isRunning() && !held.contains(reply->url().path()))
                    return false;
            return true;
        },
        {}, limit);
}

// Until every request the shared network has on its way to `server` has arrived there (after the work already
// queued has run), so that what the server counts is all that was sent: a request not counted then was never sent.
inline bool sent(const FakeServer& server, std::chrono::milliseconds limit = guard) {
    posted();
    return until(
        [&] {
            QHash<QString, int> running;
            for (const QNetworkReply* reply : sharedNetwork().findChildren<QNetworkReply*>())
                if (reply->isRunning() && reply->url().port() == server.port())
                    ++running[reply->url().path()];
            for (const RecordedRequest& request : server.requests())
                --running[request.path];
            for (const int missing : std::as_const(running))
                if (missing > 0)
                    return false;
            return true;
        },
        {}, limit);
}

} // namespace settle
