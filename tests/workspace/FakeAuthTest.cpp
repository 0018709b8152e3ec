// The fake workspace refuses what a workspace refuses, so a client that sends a stale, empty or
// wrong bearer is caught by the tests that use it.

#include "support/FakeServer.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace {

struct FakeAuth : ::testing::Test {
    FakeServer server;
    QNetworkAccessManager network;
    qint64 now = 1'000'000;

    void SetUp() override {
        server.requireAuth({"desk-key"});
        server.setAuthClock([this] { return now; });
        server.onJson("GET", "/api/x", 200, "{}");
    }

    // The status of one request, with this Authorization header (none when null).
    std::pair<int, QByteArray> call(const QByteArray& method, const QString& path, const QByteArray& authorization) {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        if (!authorization.isNull())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = network.sendCustomRequest(request, method);
        FakeServer::waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return {status, body};
    }
    int status(const QByteArray& method, const QString& path, const QByteArray& authorization) {
        return call(method, path, authorization).first;
    }
    QByteArray exchange(const QByteArray& key) {
        const auto [code, body] = call("POST", QString::fromLatin1(FakeServer::tokenPath), "Bearer " + key);
        return code == 200 ? QJsonDocument::fromJson(body).object().value(u"access_token").toString().toUtf8()
                           : QByteArray();
    }
};

TEST_F(FakeAuth, OnlyAnIssuedUnexpiredTokenIsLetThrough) {
    const QByteArray token = exchange("desk-key");
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + token), 200);
    for (const QByteArray& refused : {QByteArray(), QByteArray("Bearer "), QByteArray("Bearer tok-99"),
                                      QByteArray("Bearer desk-key"), QByteArray(token)})
        EXPECT_EQ(status("GET", "/api/x", refused), 401) << refused.constData();
    EXPECT_EQ(exchange("other-key"), QByteArray()) << "an unknown desktop key";
    EXPECT_EQ(status("GET", QString::fromLatin1(FakeServer::tokenPath), "Bearer desk-key"), 401) << "not a POST";
    EXPECT_EQ(server.exchanges(), 1);

    now += 900'000 - 1;
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + token), 200);
    now += 1;
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + token), 401) << "expired";

    const QByteArray renewed = exchange("desk-key");
    EXPECT_NE(renewed, token);
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + renewed), 200);
    server.expireTokens();
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + renewed), 401) << "revoked";
    EXPECT_EQ(server.exchanges(), 2);

    // The company record and the web pages are public.
    EXPECT_EQ(status("GET", "/api/company", QByteArray()), 404);
    EXPECT_EQ(status("GET", "/settings", QByteArray()), 404);
}

// A restarted workspace that signs its tokens still honours the ones it issued before.
TEST_F(FakeAuth, SignedTokensOutliveARestart) {
    server.signTokens("secret");
    const QByteArray token = exchange("desk-key");
    ASSERT_FALSE(token.isEmpty());
    FakeServer restarted;
    restarted.requireAuth({"desk-key"});
    restarted.setAuthClock([this] { return now; });
    restarted.signTokens("secret");
    restarted.onJson("GET", "/api/x", 200, "{}");
    QNetworkRequest request(QUrl(restarted.baseUrl() + QStringLiteral("/api/x")));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = network.get(request);
    FakeServer::waitUntil([&] { return reply->isFinished(); });
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    const QByteArray forged = token.left(token.lastIndexOf('.') + 1) + "00";
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + forged), 401);
    now += 900'000;
    EXPECT_EQ(status("GET", "/api/x", "Bearer " + token), 401) << "expired";
}

} // namespace
