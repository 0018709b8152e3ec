#include "platform/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace {

// Qt deletes a manager's replies unfinished, and a call awaiting one would wait for good; aborted
// first, they finish and the calls end.
class Network : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    ~Network() override {
        for (QNetworkReply* reply : findChildren<QNetworkReply*>())
            if (reply->isRunning())
                reply->abort();
    }
};

QPointer<QNetworkAccessManager>& current() {
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

} // namespace

QNetworkAccessManager& sharedNetwork() {
    QPointer<QNetworkAccessManager>& manager = current();
    if (!manager) {
        // Owned by the application object so it goes before Qt's own teardown.
        manager = new Network(QCoreApplication::instance());
        // A bearer token must never be replayed to another host: callers follow nothing.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager->setAutoDeleteReplies(false);
    }
    return *manager;
}

void shutdownNetwork() {
    // Forgotten first: a call that an abort ends and that asks again gets a new manager, not the dying one.
    QNetworkAccessManager* manager = current().data();
    current().clear();
    delete manager;
}

void abortWithOwner(QNetworkReply* reply, const QObject* owner) {
    if (!reply || !owner)
        return;
    QObject::connect(owner, &QObject::destroyed, reply, [reply] {
        // A reply starts from a queued call; Qt 6.4 aborts an upload not yet started badly (a warning, and
        // the next request to the host fails without a status), so the start runs first.
        QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
        reply->abort();
    });
}
