#include "workspace/CorvaleClient.h"
#include "FakeServer.h"
#include "Settle.h"
#include "platform/KeyStore.h"
#include "support/FakeClock.h"
#include "support/MemoryKeyStore.h"
#include "workspace/Keychain.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString tokenPath = QStringLiteral("/api/auth/desktop/token");
const QString keyAccount = QString::fromUtf8(Keychain::desktopKeyAccount);

std::string text(const QString& s) { return s.toStdString(); }

// A workspace at a fake server, a desktop key in an in-memory keyring and a clock that stands still.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        previousStore = &Keychain::store();
        Keychain::useStore(&keys);
        keys.items.insert(keyAccount, QStringLiteral("desk-key"));
        ASSERT_TRUE(QCoro::waitFor(Keychain::load()).has_value());
        Settings::setValue(SettingsKey::corvaleURL, server.baseUrl());
        Settings::remove(SettingsKey::language);
        Settings::remove(SettingsKey::workspaceLanguage);
        qunsetenv("CORVALE_DESKTOP_KEY");
        tokens().clear();
        tokens().setClock(&clock);
        server.requireAuth({"desk-key"});
        server.setAuthClock([this] { return clock.now().toMSecsSinceEpoch(); });
        issueTokens(server, "tok-");
    }
    void TearDown() override {
        tokens().clear();
        tokens().setClock(nullptr);
        Keychain::useStore(previousStore);
        Settings::remove(SettingsKey::corvaleURL);
        Settings::remove(SettingsKey::language);
        qunsetenv("CORVALE_DESKTOP_KEY");
    }

    static CorvaleClient::TokenStore& tokens() { return CorvaleClient::TokenStore::shared(); }

    // Each exchange hands out the next token: prefix + 1, prefix + 2, ...
    static void issueTokens(FakeServer& on, QByteArray prefix, QByteArray expiresIn = "900") {
        auto issued = std::make_shared<int>(0);
        on.onHandler("POST", tokenPath, [issued, prefix, expiresIn](const RecordedRequest&) {
            QByteArray body = R"({"access_token":")" + prefix + QByteArray::number(++*issued) + '"';
            if (!expiresIn.isEmpty())
                body += R"(,"expires_in":)" + expiresIn;
            return CannedReply::json(body + '}');
        });
    }

    QString bearerOf(const RecordedRequest& r) { return QString::fromUtf8(r.header("authorization")); }

    FakeServer server;
    MemoryKeyStore keys;
    KeyStore* previousStore = nullptr;
    FakeClock clock;
};

TEST_F(Workspace, RequestCarriesTheExchangedTokenAndTheEscapedId) {
    server.onJson("POST", "/api/approvals/a%2Fb%3Fc%23d%20e/approve", 200, R"({"ok":true})");
    const QString path = "/api/approvals/" + CorvaleClient::escapeSegment(QStringLiteral("a/b?c#d e")) + "/approve";
    const auto reply = QCoro::waitFor(CorvaleClient::send("POST", path, QByteArray(R"({"comment":""})")));
    ASSERT_TRUE(reply.has_value()) << text(reply.error().description());
    EXPECT_EQ(*reply, QByteArray(R"({"ok":true})"));

    const auto exchange = server.requests("POST", tokenPath);
    ASSERT_EQ(exchange.size(), 1);
    EXPECT_EQ(exchange[0].header("authorization"), "Bearer desk-key");
    EXPECT_EQ(exchange[0].header("accept"), "application/json");
    const auto call = server.requests().last();
    EXPECT_EQ(call.target, QStringLiteral("/api/approvals/a%2Fb%3Fc%23d%20e/approve"));
    EXPECT_EQ(call.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(call.header("content-type"), "application/json");
    EXPECT_EQ(call.body, QByteArray(R"({"comment":""})"));
}

// The store keeps its token across calls, renews it once when it ran out, and a refusal of the
// renewed token costs one more exchange and one retry.
TEST_F(Workspace, TokenIsKeptUntilItRunsOutOrIsRefused) {
    server.onJson("GET", "/api/a", 200, "{}");
    auto call = [&] {
        const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/a"));
        EXPECT_TRUE(reply.has_value()) << text(reply.error().description());
    };
    auto bearers = [&] {
        QStringList out;
        for (const auto& r : server.requests("GET", "/api/a"))
            out.append(bearerOf(r));
        return out;
    };
    call();
    call();
    EXPECT_EQ(bearers(), QStringList({"Bearer tok-1", "Bearer tok-1"}));
    EXPECT_EQ(server.exchanges(), 1);

    clock.advance(901s); // past the workspace's own expiry too
    call();
    call();
    EXPECT_EQ(bearers().mid(2), QStringList({"Bearer tok-2", "Bearer tok-2"}));
    EXPECT_EQ(server.exchanges(), 2);

    server.expireTokens();
    call();
    call();
    EXPECT_EQ(bearers().mid(4), QStringList({"Bearer tok-2", "Bearer tok-3", "Bearer tok-3"}));
    EXPECT_EQ(server.exchanges(), 3);
}

TEST_F(Workspace, TwoConcurrentCallersShareOneExchange) {
    server.onJson("GET", "/api/a", 200, "{}");
    server.onJson("GET", "/api/b", 200, "{}");
    auto a = CorvaleClient::send("GET", "/api/a");
    auto b = CorvaleClient::send("GET", "/api/b");
    auto direct = tokens().token();
    EXPECT_TRUE(QCoro::waitFor(a).has_value());
    EXPECT_TRUE(QCoro::waitFor(b).has_value());
    EXPECT_EQ(QCoro::waitFor(direct).value_or(QString()), QStringLiteral("tok-1"));
    EXPECT_EQ(server.count("POST", tokenPath), 1);
    EXPECT_EQ(server.requests("GET", "/api/a").value(0).header("authorization"), "Bearer tok-1");
    EXPECT_EQ(server.requests("GET", "/api/b").value(0).header("authorization"), "Bearer tok-1");
}

TEST_F(Workspace, ResetDuringAnExchangeHandsOverTheLateTokenButNeverKeepsIt) {
    // The first exchange answers only after the second one, so a store that kept late tokens
    // would overwrite the fresh one.
    auto issued = std::make_shared<int>(0);
    const settle::Replies replies;
    server.onHandler("POST", tokenPath, [issued, &replies](const RecordedRequest&) {
        CannedReply reply = CannedReply::json(R"({"access_token":"tok-)" + QByteArray::number(++*issued) + "\"}");
        if (*issued == 1)
            reply.after = [&replies] { return replies.read(tokenPath) >= 1; };
        return reply;
    });
    auto first = tokens().token();
    auto joined = tokens().token();
    QCoro::waitFor(CorvaleClient::reset());
    auto afterReset = tokens().token();

    EXPECT_EQ(QCoro::waitFor(afterReset).value_or(QString()), QStringLiteral("tok-2"));
    EXPECT_EQ(QCoro::waitFor(first).value_or(QString()), QStringLiteral("tok-1"));
    EXPECT_EQ(QCoro::waitFor(joined).value_or(QString()), QStringLiteral("tok-1"));
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-2"));
    EXPECT_EQ(server.count("POST", tokenPath), 2);
}

struct LifetimeCase {
    const char* name;
    QByteArray expiresIn; // empty: absent
    int keptSeconds;
};

class TokenLifetime : public Workspace, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(TokenLifetime, IsRenewedOnlyOnceItsTimeIsUp) {
    issueTokens(server, "tok-", GetParam().expiresIn);
    ASSERT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-1"));
    clock.advance(std::chrono::seconds(GetParam().keptSeconds) - 1ms);
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-1"));
    clock.advance(1ms);
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-2"));
    EXPECT_EQ(server.count("POST", tokenPath), 2);
}

INSTANTIATE_TEST_SUITE_P(ExpiresIn, TokenLifetime,
                         ::testing::Values(LifetimeCase{"Ninety", "90", 30}, LifetimeCase{"NinetyOne", "91", 31},
                                           LifetimeCase{"Tiny", "5", 30}, LifetimeCase{"Absent", "", 840},
                                           LifetimeCase{"Fraction", "90.5", 840}, LifetimeCase{"Text", "\"600\"", 840},
                                           LifetimeCase{"Hour", "3600", 3540}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workspace, ATokenThatRanOutWhileTheComputerSleptIsRenewed) {
    ASSERT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-1"));
    // Suspend: the wall clock moves on, the monotonic clock does not.
    clock.setNow(clock.now().addSecs(3600));
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-2"));
    EXPECT_EQ(server.count("POST", tokenPath), 2);
}

TEST_F(Workspace, OneRetryAfter401WithAFreshToken) {
    server.onJson("GET", "/api/auth/me", 401, R"({"detail":"stale"})");
    server.onJson("GET", "/api/auth/me", 200, R"({"name":"Mari"})");
    const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/auth/me"));
    ASSERT_TRUE(reply.has_value()) << text(reply.error().description());
    EXPECT_EQ(*reply, QByteArray(R"({"name":"Mari"})"));
    const auto calls = server.requests("GET", "/api/auth/me");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(calls[1].header("authorization"), "Bearer tok-2");
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("tok-2"));
    EXPECT_EQ(server.count("POST", tokenPath), 2);
}

TEST_F(Workspace, A401TwiceFailsAndKeepsTheRetryToken) {
    server.onJson("GET", "/api/agents", 401, "");
    auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, ClientError::Kind::api);
    EXPECT_EQ(text(reply.error().description()), "Corvale: HTTP 401");
    EXPECT_EQ(server.count("GET", "/api/agents"), 2);

    server.clearRoutes();
    issueTokens(server, "later-");
    server.onJson("GET", "/api/agents", 401, R"({"detail":"Token revoked"})");
    reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(text(reply.error().description()), "Corvale: Token revoked");
    // The second call started with the token fetched for the first call's retry.
    EXPECT_EQ(server.requests("GET", "/api/agents").value(2).header("authorization"), "Bearer tok-2");
}

struct ErrorCase {
    const char* name;
    int status;
    QByteArray body;
    const char* english;
    const char* estonian;
};

class ErrorText : public Workspace, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorText, InBothLanguages) {
    const auto& c = GetParam();
    server.onJson("GET", "/api/time/state", c.status, c.body);
    for (const auto& [language, expected] : {std::pair{"en", c.english}, std::pair{"et", c.estonian}}) {
        Settings::setValue(SettingsKey::language, QString::fromLatin1(language));
        const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/time/state"));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().kind, ClientError::Kind::api);
        EXPECT_EQ(text(reply.error().description()), expected) << language;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Status, ErrorText,
    ::testing::Values(ErrorCase{"ForbiddenWithDetail", 403, R"({"detail":"Only admins may see this."})",
                                "Only admins may see this.", "Only admins may see this."},
                      ErrorCase{"ForbiddenWithoutDetail", 403, "", "Corvale: HTTP 403", "Corvale: HTTP 403"},
                      ErrorCase{"Busy", 429, R"({"detail":"slow down"})", "Corvale is busy; try again in a moment.",
                                "Corvale on hõivatud, proovi hetke pärast uuesti."},
                      ErrorCase{"ServerErrorWithDetail", 500, R"({"detail":"Database down"})", "Corvale: Database down",
                                "Corvale: Database down"},
                      ErrorCase{"ServerErrorEmpty", 500, "", "Corvale: HTTP 500", "Corvale: HTTP 500"},
                      ErrorCase{"NotJson", 502, "<html>Bad gateway</html>", "Corvale: HTTP 502", "Corvale: HTTP 502"},
                      ErrorCase{"DetailNotText", 404, R"({"detail":{"code":7}})", "Corvale: HTTP 404",
                                "Corvale: HTTP 404"},
                      ErrorCase{"RedirectNotFollowed", 302, "", "Corvale: HTTP 302", "Corvale: HTTP 302"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workspace, KeyEndedWhenTheExchangeIsRefused) {
    server.onJson("POST", tokenPath, 401, R"({"detail":"revoked"})");
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, ClientError::Kind::keyEnded);
    EXPECT_EQ(text(reply.error().description()),
              "Corvale disconnected this desktop app. Connect it again from Corvale's Personal settings.");
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(text(reply.error().description()),
              "Corvale katkestas selle töölauarakenduse ühenduse. Ühenda see uuesti Corvale isiklikest seadetest.");
    EXPECT_EQ(server.count("GET", "/api/agents"), 0);

    // A failure is not remembered: the next call exchanges again.
    reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    EXPECT_EQ(server.count("POST", tokenPath), 2);
}

struct ExchangeCase {
    const char* name;
    int status;
    QByteArray body;
    ClientError::Kind kind;
    const char* description; // nullptr: not checked
};

class ExchangeReply : public Workspace, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeReply, FailsAsExpected) {
    const auto& c = GetParam();
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    server.onJson("POST", tokenPath, c.status, c.body);
    const auto token = QCoro::waitFor(tokens().token());
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().kind, c.kind);
    if (c.description) {
        EXPECT_EQ(text(token.error().description()), c.description);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Token, ExchangeReply,
    ::testing::Values(
        ExchangeCase{"NoObject", 200, "[1,2]", ClientError::Kind::badResponse, "Unexpected response from Corvale"},
        ExchangeCase{"NoToken", 200, R"({"expires_in":900})", ClientError::Kind::badResponse, nullptr},
        ExchangeCase{"TokenNotText", 201, R"({"access_token":42})", ClientError::Kind::badResponse, nullptr},
        ExchangeCase{"TokenBreaksHeader", 200, R"({"access_token":"a\r\nX-Injected: 1"})",
                     ClientError::Kind::badResponse, nullptr},
        ExchangeCase{"ServerError", 503, R"({"detail":"Maintenance"})", ClientError::Kind::api, "Corvale: Maintenance"},
        ExchangeCase{"Busy", 429, "", ClientError::Kind::api, "Corvale is busy; try again in a moment."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Workspace, TransferFailuresKeepQtsErrorAndText) {
    CannedReply dropped;
    dropped.drop = true;
    server.on("GET", "/api/dorak/board", dropped);
    const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/dorak/board"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, ClientError::Kind::transfer);
    EXPECT_NE(reply.error().network, QNetworkReply::NoError);
    EXPECT_FALSE(reply.error().description().isEmpty());

    // A workspace that never answers runs into the caller's time limit.
    CannedReply silent;
    silent.hang = true;
    server.on("GET", "/api/time/recent", silent);
    const auto late = QCoro::waitFor(
        CorvaleClient::send("GET", "/api/time/recent", std::nullopt, QStringLiteral("application/json"), 1));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, ClientError::Kind::transfer);
    EXPECT_TRUE(late.error().isTimeout()) << late.error().network;

    // Nobody listening at the workspace address at all.
    quint16 closedPort;
    {
        FakeServer gone;
        closedPort = gone.port();
    }
    tokens().clear();
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    const auto refused = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ClientError::Kind::transfer);
    EXPECT_EQ(refused.error().network, QNetworkReply::ConnectionRefusedError);
}

TEST_F(Workspace, TokenNeverGoesToAChangedAddress) {
    FakeServer other;
    issueTokens(other, "other-");
    other.onJson("GET", "/api/agents", 200, "[]");
    server.onJson("GET", "/api/agents", 200, "[]");

    ASSERT_TRUE(QCoro::waitFor(CorvaleClient::send("GET", "/api/agents")).has_value());
    Settings::setValue(SettingsKey::corvaleURL, other.baseUrl());
    ASSERT_TRUE(QCoro::waitFor(CorvaleClient::send("GET", "/api/agents")).has_value());
    EXPECT_EQ(other.requests("GET", "/api/agents").value(0).header("authorization"), "Bearer other-1");

    // The address changes while an exchange with the old one is still running.
    Settings::setValue(SettingsKey::corvaleURL, server.baseUrl());
    tokens().clear();
    CannedReply slow = CannedReply::json(R"({"access_token":"slow-old"})");
    const settle::Replies replies; // the old exchange answers once the new address has been used
    slow.after = [&replies] { return replies.read(QStringLiteral("/api/agents")) >= 1; };
    server.on("POST", tokenPath, slow);
    auto old = tokens().token();
    Settings::setValue(SettingsKey::corvaleURL, other.baseUrl());
    ASSERT_TRUE(QCoro::waitFor(CorvaleClient::send("GET", "/api/agents")).has_value());
    EXPECT_EQ(QCoro::waitFor(old).value_or(QString()), QStringLiteral("slow-old"));
    EXPECT_EQ(QCoro::waitFor(tokens().token()).value_or(QString()), QStringLiteral("other-2"));

    for (const auto& r : other.requests()) {
        if (r.path != tokenPath) {
            EXPECT_TRUE(bearerOf(r).startsWith(QStringLiteral("Bearer other-"))) << text(bearerOf(r));
        }
    }
    for (const auto& r : server.requests()) {
        if (r.path != tokenPath) {
            EXPECT_TRUE(bearerOf(r).startsWith(QStringLiteral("Bearer tok-"))) << text(bearerOf(r));
        }
    }
}

TEST_F(Workspace, AKeyWithControlCharactersIsNeverSent) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    for (const char* bad : {"Zq9\r\nX-Injected: 1", "Zq9\nkey", "Zq9\tkey"}) {
        qputenv("CORVALE_DESKTOP_KEY", bad);
        const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().kind, ClientError::Kind::invalidKey);
        EXPECT_FALSE(reply.error().description().contains(QStringLiteral("Zq9")));
    }
    qunsetenv("CORVALE_DESKTOP_KEY");
    // The same from the keyring (saving trims only the ends), and a NUL inside.
    for (const QString& bad : {QStringLiteral("desk\nkey"), QStringLiteral("desk") + QChar(0) + "key"}) {
        ASSERT_TRUE(QCoro::waitFor(Keychain::save(bad, keyAccount)).has_value());
        const auto token = QCoro::waitFor(tokens().token());
        ASSERT_FALSE(token.has_value());
        EXPECT_EQ(token.error().kind, ClientError::Kind::invalidKey);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Workspace, DesktopKeyFromTheEnvironmentWinsUnlessEmpty) {
    EXPECT_EQ(CorvaleClient::desktopKey().value_or(QString()), QStringLiteral("desk-key"));
    qputenv("CORVALE_DESKTOP_KEY", "");
    EXPECT_EQ(CorvaleClient::desktopKey().value_or(QString()), QStringLiteral("desk-key"));
    qputenv("CORVALE_DESKTOP_KEY", " env key ");
    EXPECT_EQ(CorvaleClient::desktopKey().value_or(QString()), QStringLiteral(" env key "));
    qunsetenv("CORVALE_DESKTOP_KEY");
    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QString(), keyAccount)).has_value());
    EXPECT_FALSE(CorvaleClient::desktopKey().has_value());
    const auto token = QCoro::waitFor(tokens().token());
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().kind, ClientError::Kind::notConnected);
}

TEST_F(Workspace, IsConfiguredNeedsAnAddressAndAKey) {
    EXPECT_TRUE(CorvaleClient::isConfigured());
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://exa mple.com"));
    EXPECT_FALSE(CorvaleClient::isConfigured());
    const auto reply = QCoro::waitFor(CorvaleClient::send("GET", "/api/agents"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, ClientError::Kind::notConnected);
    Settings::setValue(SettingsKey::corvaleURL, server.baseUrl());
    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QStringLiteral("   "), keyAccount)).has_value());
    EXPECT_FALSE(CorvaleClient::isConfigured());
}

TEST_F(Workspace, DashboardAddresses) {
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale/"));
    const auto settings = CorvaleClient::dashboardURL(QStringLiteral("settings"));
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(text(settings->toString()), "https://acme.example/corvale/settings");
    EXPECT_EQ(CorvaleClient::dashboardURL(QStringLiteral("/settings")), settings);
    EXPECT_EQ(text(CorvaleClient::dashboardURL(QStringLiteral("/admin?tab=settings"))->toString()),
              "https://acme.example/corvale/admin?tab=settings");
    EXPECT_EQ(text(CorvaleClient::dashboardURL(QStringLiteral("https://docs.example/a?b=1"))->toString()),
              "https://docs.example/a?b=1");
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://exa mple.com"));
    EXPECT_FALSE(CorvaleClient::dashboardURL(QStringLiteral("/settings")).has_value());
    EXPECT_TRUE(CorvaleClient::dashboardURL(QStringLiteral("https://docs.example/")).has_value());
}

} // namespace
