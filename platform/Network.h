#pragma once

#include <QNetworkReply>
#include <memory>

class QNetworkAccessManager;

// The one network access manager of the main thread.
QNetworkAccessManager& sharedNetwork();
// Aborts the running replies and deletes the manager while the event loop still exists (at quit), so the calls
// awaiting them end then and not inside the application object's teardown. A later use makes a new one.
void shutdownNetwork();

// Owns a reply and lets the event loop delete it. A coroutine awaiting a reply resumes inside the
// reply's own finished signal (an abort or a time-out emits it synchronously), so a plain delete
// there would free the reply while Qt is still using it.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// Aborts `reply` when `owner` is destroyed, so that the call awaiting it resumes and ends rather than
// wait on a reply nobody reads. Without an owner the reply runs to its end.
void abortWithOwner(QNetworkReply* reply, const QObject* owner);
