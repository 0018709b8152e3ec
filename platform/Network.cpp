#include "platform/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

QNetworkAccessManager& sharedNetwork() {
    static QNetworkAccessManager* manager = [] {
        // Owned by the application object so it goes before Qt's own teardown.
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        // A bearer token must never be replayed to another host: callers follow nothing.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m->setAutoDeleteReplies(false);
        return m;
    }();
    return *manager;
}

void abortWithOwner(QNetworkReply* reply, const QObject* owner) {
    if (reply && owner)
        QObject::connect(owner, &QObject::destroyed, reply, &QNetworkReply::abort);
}
