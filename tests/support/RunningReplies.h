#pragma once

#include "platform/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

// Replies of the shared network manager still waiting on the network.
inline int runningReplies() {
    int running = 0;
    for (const QNetworkReply* reply : sharedNetwork().findChildren<QNetworkReply*>())
        running += reply->isRunning();
    return running;
}
