#include "platform/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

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

} // namespace

QNetworkAccessManager& sharedNetwork() {
    static QNetworkAccessManager* manager = [] {
        // Owned by the application object so it goes before Qt's own teardown.
        auto* m = new Network(QCoreApplication::instance());
        // A bearer token must never be replayed to another host: callers follow nothing.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m->setAutoDeleteReplies(false);
        return m;
    }();
    return *manager;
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
