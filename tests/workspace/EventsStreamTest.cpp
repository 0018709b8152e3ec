#include "support/FakeClock.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Settings.h"

#include "platform/SignalHandler.h"

#include "support/FakeWorkspace.h"
#include "support/Settle.h"

#include <QCoroTask>
#include <QPointer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString streamPath = QStringLiteral("/api/events/stream");
const QString tokenPath = QStringLiteral("/api/auth/desktop/token");

QByteArray progress(const char* turnId, const char* text) {
    return QByteArray("event: agent.progress\ndata: {\"turnId\":\"") + turnId + "\",\"kind\":\"delta\",\"text\":\"" +
           text + "\"}\n\n";
}

struct Stream : ::testing::Test {
    FakeWorkspace server{{WorkspaceLink::desktopKey}, FakeWorkspace::Tokens::numbered};
    FakeClock clock;
    CorvaleEvents events;
    int tokenStatus = 200;
    int keyEnded = 0;
    QStringList texts;

    void SetUp() override {
        server.connect();
        server.onHandler("POST", tokenPath, [this](const RecordedRequest&) {
            return CannedReply::json(tokenStatus, tokenStatus == 200 ? R"({"access_token":"tok-1","expires_in":900})"
                                                                     : R"({"detail":"revoked"})");
        });
        events.setClock(&clock);
        QObject::connect(&events, &CorvaleEvents::keyEnded, [this] { ++keyEnded; });
        listen("t1");
    }
    void TearDown() override {
        events.stop();
        server.disconnect();
    }
    void listen(const QString& turnId) {
        events.turnListeners.insert(turnId, {{}, [this](const TurnProgress& p) { texts.append(p.text); }});
    }
    int streams() const { return server.count("GET", streamPath); }
    FakeStream* openStream(int n) {
        if (!FakeServer::waitUntil(
                [&] { return streams() >= n && server.lastStream() && server.lastStream()->isOpen(); }))
            return nullptr;
        return server.lastStream();
    }
    std::optional<std::chrono::seconds> nextWait() {
        FakeServer::waitUntil([&] { return events.state() == CorvaleEvents::State::waiting; });
        return events.currentWait();
    }
    void elapse(std::chrono::seconds s) {
        clock.advance(s);
        events.tick();
    }
};

TEST_F(Stream, OpensWithBothAcceptValuesAndParsesChunkedBody) {
    server.onStream("GET", streamPath);
    QList<CorvaleNotification> notes;
    QObject::connect(&events, &CorvaleEvents::notificationReceived,
                     [&](const CorvaleNotification& n) { notes.append(n); });
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->request().header("accept"), "application/json, text/event-stream");
    EXPECT_EQ(s->request().header("authorization"), "Bearer tok-1");

    // Chunks end inside the event name, inside "é", between CR and LF.
    for (const QByteArray& chunk : {QByteArray(": heartbeat\n\nevent: agent.pro"),
                                    QByteArray("gress\r\ndata: {\"turnId\":\"t1\",\"kind\":\"delta\",\"text\":\"h\xc3"),
                                    QByteArray("\xa9llo\"}\r"), QByteArray("\n\r\n"),
                                    QByteArray("event: corvale.event\ndata: {\"type\":\"notification.created\",\n"
                                               "data: \"data\":{\"id\":\"n1\",\"title\":\"Hi\"}}\n\n")}) {
        s->send(chunk);
        FakeServer::waitUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !notes.isEmpty(); }));
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("h\xc3\xa9llo")});
    EXPECT_EQ(notes[0].title, QStringLiteral("Hi"));
    EXPECT_EQ(events.state(), CorvaleEvents::State::connected);
}

TEST_F(Stream, FailingServerBacksOffDoublingToSixty) {
    server.on("GET", streamPath, CannedReply::json(500, R"({"detail":"down"})"));
    events.start();
    int expectedRequests = 1;
    for (int seconds : {2, 4, 8, 16, 32, 60, 60}) {
        ASSERT_EQ(nextWait(), std::chrono::seconds(seconds));
        EXPECT_EQ(streams(), expectedRequests);
        elapse(std::chrono::seconds(seconds - 1));
        EXPECT_EQ(events.state(), CorvaleEvents::State::waiting) << "woke early";
        elapse(1s);
        ASSERT_TRUE(server.waitForRequests(0) &&
                    FakeServer::waitUntil([&] { return streams() == expectedRequests + 1; }));
        ++expectedRequests;
    }
}

// A healthy stream that times out for quiet must not push the next attempt further away each time.
TEST_F(Stream, QuietStreamTimingOutKeepsTheShortWait) {
    events.setIdleTimeout(200ms);
    server.onStream("GET", streamPath);
    events.start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(openStream(attempt));
        EXPECT_EQ(nextWait(), 2s) << "attempt " << attempt;
        elapse(2s);
    }
}

TEST_F(Stream, HangUpMidEventDropsItAndTheTurnGoesOnAfterReconnecting) {
    server.onStream("GET", streamPath);
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    s->send(progress("t1", "one"));
    s->send("event: agent.progress\ndata: {\"turnId\":\"t1\",\"kind\":\"delta\",\"text\":\"lost\"}\n");
    ASSERT_TRUE(FakeServer::waitUntil([&] { return texts.size() == 1; }));
    s->abort();
    EXPECT_EQ(nextWait(), 2s);
    elapse(2s);
    s = openStream(2);
    ASSERT_TRUE(s);
    s->send(progress("t1", " two"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts, (QStringList{"one", "one two"}));
}

TEST_F(Stream, BodyEndingCleanlyReopensAfterTwoThenAFailureWaitsFour) {
    server.onStream("GET", streamPath);
    events.start();
    ASSERT_TRUE(openStream(1));
    server.lastStream()->close();
    EXPECT_EQ(nextWait(), 2s);
    server.on("GET", streamPath, CannedReply::json(503, "{}"));
    elapse(2s);
    EXPECT_EQ(nextWait(), 4s);
}

TEST_F(Stream, RefusedKeyWaitsTenMinutesUntilRestart) {
    tokenStatus = 401;
    server.onStream("GET", streamPath);
    events.start();
    EXPECT_EQ(nextWait(), 600s);
    EXPECT_EQ(keyEnded, 1);
    elapse(599s);
    EXPECT_EQ(server.count("POST", tokenPath), 1);
    elapse(1s);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return keyEnded == 2; }));
    EXPECT_EQ(nextWait(), 600s);

    tokenStatus = 200;
    events.restart(); // ends the wait at once
    ASSERT_TRUE(openStream(1));
    EXPECT_EQ(keyEnded, 2);
    EXPECT_EQ(streams(), 1);
}

TEST_F(Stream, StreamRefusedDropsTheTokenAndBacksOff) {
    server.on("GET", streamPath, CannedReply::json(401, "{}"));
    events.start();
    EXPECT_EQ(nextWait(), 2s);
    elapse(2s);
    EXPECT_EQ(nextWait(), 4s);
    EXPECT_EQ(server.count("POST", tokenPath), 2) << "each attempt exchanges the key afresh";
    EXPECT_EQ(keyEnded, 0);
}

TEST_F(Stream, UnconfiguredChecksEveryThirtySecondsWithoutRequests) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    server.onStream("GET", streamPath);
    events.start();
    EXPECT_EQ(nextWait(), 30s);
    elapse(30s);
    EXPECT_EQ(nextWait(), 30s);
    EXPECT_TRUE(server.requests().isEmpty());
    qputenv("CORVALE_DESKTOP_KEY", "desk-key");
    elapse(30s);
    EXPECT_TRUE(openStream(1));
}

// The keyring answers after the loop's first look: the key it brings ends the 30-second wait at once.
TEST_F(Stream, AKeyArrivingEndsTheUnconfiguredWaitAtOnce) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    server.onStream("GET", streamPath);
    events.start();
    ASSERT_EQ(nextWait(), 30s);
    events.recheckConfiguration();
    EXPECT_EQ(events.currentWait(), 30s) << "still no key";
    qputenv("CORVALE_DESKTOP_KEY", "desk-key");
    events.recheckConfiguration();
    EXPECT_TRUE(openStream(1));

    // A back-off is not a wait for the key: it keeps its length.
    server.lastStream()->abort();
    ASSERT_EQ(nextWait(), 2s);
    events.recheckConfiguration();
    EXPECT_EQ(events.currentWait(), 2s);
}

TEST_F(Stream, RestartTwiceLeavesOneLoop) {
    server.onStream("GET", streamPath);
    events.start();
    ASSERT_TRUE(openStream(1));
    events.restart();
    events.restart();
    ASSERT_TRUE(openStream(2));
    ASSERT_TRUE(settle::sent(server)) << "a second loop's connection would have arrived";
    EXPECT_EQ(streams(), 2);
}

// A handler restarting the stream mid-chunk must stop reading the stale body, without touching
// the connection it just dropped; the next connection carries on.
TEST_F(Stream, HandlerRestartingTheStreamDuringDispatch) {
    server.onStream("GET", streamPath);
    int calls = 0;
    events.turnListeners.insert(QStringLiteral("t2"), {{}, [&](const TurnProgress&) {
                                                           ++calls;
                                                           events.restart();
                                                           events.turnListeners.remove(QStringLiteral("t2"));
                                                       }});
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    s->send(progress("t2", "a") + progress("t1", "stale") + progress("t1", "stale"));
    FakeStream* next = openStream(2);
    ASSERT_TRUE(next);
    next->send(progress("t1", "fresh"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(texts, QStringList{"fresh"});
}

TEST_F(Stream, OverLongEventIsDroppedAndTheStreamStaysUp) {
    events.setParserLimits({.maxLineBytes = 4096, .maxEventBytes = 8192});
    server.onStream("GET", streamPath);
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    s->send("data: " + QByteArray(64 * 1024, 'x'));
    s->send("\n\n" + progress("t1", "after"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts, QStringList{"after"});
    EXPECT_EQ(events.state(), CorvaleEvents::State::connected);
}

// After each kind of fault the loop comes back within one back-off step of the workspace being
// healthy again and delivers notifications, while other calls share the token meanwhile (as the
// timer's poll does).
enum class Fault { serverDown, serverErrors, quietStream, refusedStream };

struct FaultCase {
    const char* name;
    Fault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        CorvaleClient::TokenStore::shared().clear();
        CorvaleClient::TokenStore::shared().setClock(&clock);
        startServer(0);
        link.emplace(server->baseUrl());
        events.setClock(&clock);
        events.setIdleTimeout(GetParam().fault == Fault::quietStream ? 300ms : 60s);
        QObject::connect(&events, &CorvaleEvents::notificationReceived,
                         [this](const CorvaleNotification& n) { titles.append(n.title); });
    }
    void TearDown() override {
        events.stop();
        link.reset();
        CorvaleClient::TokenStore::shared().clear();
        CorvaleClient::TokenStore::shared().setClock(nullptr);
    }

    void startServer(quint16 port) {
        server = std::make_unique<FakeServer>(port);
        server->requireAuth({"desk-key"});
        server->setAuthClock([this] { return clock.now().toMSecsSinceEpoch(); });
        server->onJson("GET", "/api/time/state", 200, R"({"enabled":false})");
        server->onUnmatched([this](const RecordedRequest& r) {
            if (r.path != streamPath)
                return CannedReply::json(404, "{}");
            if (!healthy && GetParam().fault == Fault::serverErrors)
                return CannedReply::json(500, R"({"detail":"down"})");
            if (!healthy && GetParam().fault == Fault::refusedStream)
                return CannedReply::json(401, R"({"detail":"Not authenticated"})");
            CannedReply open;
            open.openStream = true;
            open.contentType = "text/event-stream";
            return open;
        });
        QObject::connect(server.get(), &FakeServer::requestReceived, server.get(),
                         [this](const RecordedRequest& r) { bearers.append(r.header("authorization")); });
        QObject::connect(server.get(), &FakeServer::streamOpened, server.get(), [this](FakeStream* s) {
            if (healthy)
                opened.append(s);
        });
    }
    // A call of the kind the timer's poll makes between stream attempts.
    void otherCall() { QCoro::waitFor(CorvaleClient::send(QStringLiteral("GET"), QStringLiteral("/api/time/state"))); }

    void push(FakeStream* s, const char* title) {
        s->send(QByteArray(R"(event: corvale.event
data: {"type":"notification.created","data":{"id":"n-)") +
                title + R"(","title":")" + title + "\"}}\n\n");
    }
    bool delivered(const char* title) {
        return FakeServer::waitUntil([&] { return titles.contains(QString::fromLatin1(title)); });
    }
    std::optional<std::chrono::seconds> nextWait() {
        FakeServer::waitUntil([&] { return events.state() == CorvaleEvents::State::waiting; });
        return events.currentWait();
    }

    FakeClock clock;
    std::unique_ptr<FakeServer> server;
    std::optional<WorkspaceLink> link;
    CorvaleEvents events;
    bool healthy = true;
    QList<QPointer<FakeStream>> opened;
    QStringList titles;
    QList<QByteArray> bearers; // of every request, on every server
};

TEST_P(Recovery, ComesBackWithinOneBackOffStepAndDelivers) {
    events.start();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return opened.size() == 1; }));
    push(opened.last(), "before");
    ASSERT_TRUE(delivered("before"));
    otherCall();

    healthy = false;
    const quint16 port = server->port();
    if (GetParam().fault == Fault::serverDown)
        server.reset();
    else
        opened.last()->abort();
    // Several failed attempts, each after its back-off, with other calls in between.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto wait = nextWait();
        ASSERT_TRUE(wait) << "attempt " << attempt;
        otherCall();
        clock.advance(*wait);
        events.tick();
        FakeServer::waitUntil([&] { return events.state() == CorvaleEvents::State::waiting; });
    }
    if (GetParam().fault == Fault::serverDown)
        startServer(port);
    healthy = true;
    otherCall();

    const auto wait = nextWait();
    ASSERT_TRUE(wait);
    clock.advance(*wait);
    events.tick();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return opened.size() >= 2 && opened.last(); }))
        << "no stream one back-off step after the workspace came back";
    push(opened.last(), "after");
    EXPECT_TRUE(delivered("after"));

    for (const QByteArray& bearer : bearers)
        EXPECT_TRUE(bearer.startsWith("Bearer ") && bearer.size() > 7)
            << "a request without a token: " << bearer.constData();
    // The token outlives the outage (a restarted workspace issues one anew); only a refused stream costs exchanges.
    if (GetParam().fault != Fault::refusedStream) {
        EXPECT_EQ(server->exchanges(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Recovery,
                         ::testing::Values(FaultCase{"ServerDown", Fault::serverDown},
                                           FaultCase{"ServerErrors", Fault::serverErrors},
                                           FaultCase{"QuietStream", Fault::quietStream},
                                           FaultCase{"RefusedStream", Fault::refusedStream}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A read far larger than one slice: the event loop serves a queued call between slices, and every event still
// arrives once, in order, the turn's end after its last delta.
TEST_F(Stream, ALargeReadIsWorkedThroughInSlicesWithTheEventLoopRunningBetween) {
    server.onStream("GET", streamPath);
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return events.state() == CorvaleEvents::State::connected; }));

    QStringList kinds;
    QString shown;
    std::optional<qsizetype> shownWhenServed;
    bool queued = false;
    QObject context;
    events.turnListeners.insert(QStringLiteral("big"), {{}, [&](const TurnProgress& p) {
                                                            if (p.kind == TurnProgress::Kind::tool) {
                                                                kinds.append(QStringLiteral("tool:") + p.text);
                                                                return;
                                                            }
                                                            kinds.append(QStringLiteral("text"));
                                                            shown = p.text;
                                                            if (!std::exchange(queued, true))
                                                                QMetaObject::invokeMethod(
                                                                    &context, [&] { shownWhenServed = shown.size(); },
                                                                    Qt::QueuedConnection);
                                                        }});
    QByteArray read;
    QString expected;
    constexpr int deltas = 20'000;
    for (int i = 0; i < deltas; ++i) {
        const QByteArray word = "word" + QByteArray::number(i) + ' ';
        expected += QString::fromLatin1(word);
        read += progress("big", word.constData());
        if (i == deltas / 2)
            read += "event: agent.progress\ndata: {\"turnId\":\"big\",\"kind\":\"tool\",\"state\":\"started\",\"tool\":"
                    "\"search\"}\n\n";
    }
    read += "event: agent.progress\ndata: {\"turnId\":\"big\",\"kind\":\"done\",\"text\":\"the end\"}\n\n";
    events.receive(read);

    ASSERT_TRUE(settle::until([&] { return !kinds.isEmpty() && shown == u"the end"; }));
    ASSERT_TRUE(shownWhenServed.has_value());
    EXPECT_LT(*shownWhenServed, expected.size()) << "the queued call waited for the whole read";
    EXPECT_EQ(kinds.count(QStringLiteral("tool:search")), 1);
    const qsizetype tool = kinds.indexOf(QStringLiteral("tool:search"));
    EXPECT_GT(tool, 0) << "the text before the tool came first";
    EXPECT_LT(tool, kinds.size() - 2) << "and the text after it after";
    EXPECT_EQ(events.turnListeners.value(QStringLiteral("big")).text, expected) << "no delta lost or doubled";
    EXPECT_LT(kinds.size(), deltas / 10) << "deltas that came together are folded";
}

// SIGTERM comes through a pipe watched by the event loop: with the first text of a huge read, the signal is
// taken while the rest of that read still waits, not after it.
TEST_F(Stream, SigtermIsTakenBetweenTheSlicesOfAHugeRead) {
    server.onStream("GET", streamPath);
    events.start();
    FakeStream* s = openStream(1);
    ASSERT_TRUE(s);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return events.state() == CorvaleEvents::State::connected; }));

    SignalHandler handler;
    ASSERT_TRUE(handler.isInstalled());
    QString shown;
    std::optional<qsizetype> shownAtSignal;
    QObject::connect(&handler, &SignalHandler::terminateRequested, &handler, [&] { shownAtSignal = shown.size(); });
    bool raised = false;
    events.turnListeners.insert(QStringLiteral("big"), {{}, [&](const TurnProgress& p) {
                                                            shown = p.text;
                                                            if (!std::exchange(raised, true))
                                                                ::raise(SIGTERM);
                                                        }});
    QByteArray read;
    QString expected;
    for (int i = 0; i < 20'000; ++i) {
        const QByteArray word = "word" + QByteArray::number(i) + ' ';
        expected += QString::fromLatin1(word);
        read += progress("big", word.constData());
    }
    events.receive(read);

    ASSERT_TRUE(settle::until([&] { return shownAtSignal.has_value() && shown == expected; }));
    EXPECT_LT(*shownAtSignal, expected.size()) << "the signal waited for the whole read";
}
