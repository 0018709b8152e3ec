#include "workspace/ChatSession.h"
#include "support/FakeClock.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Settings.h"

#include "support/FakeWorkspace.h"
#include "support/RunningReplies.h"
#include "support/Settle.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

const QString threadsPath = QStringLiteral("/api/chat/threads");
const QString streamPath = QStringLiteral("/api/events/stream");

QString threadRef(const RecordedRequest& r) {
    return r.json().object().value(u"participants").toArray().at(0).toObject().value(u"ref").toString();
}

// What the stage would see of one question.
struct Seen {
    QStringList texts;
    QStringList tools;
    QList<QList<ChatChoice>> options;
    QList<ClientResult<ChatSession::Answer>> results;
    QStringList order; // "text", "tool", "done", "options"

    ChatSession::AnswerHandlers handlers() {
        return {
            .onText = [this](const QString& t) { texts.append(t), order.append("text"); },
            .onTool = [this](const QString& t) { tools.append(t), order.append("tool"); },
            .completion =
                [this](const ClientResult<ChatSession::Answer>& r) { results.append(r), order.append("done"); },
            .onOptions = [this](const QList<ChatChoice>& o) { options.append(o), order.append("options"); },
        };
    }
    bool idle() const { return order.isEmpty(); }
};

struct Chat : ::testing::Test {
    FakeWorkspace server;
    FakeClock clock;
    std::unique_ptr<ChatSession> chat = std::make_unique<ChatSession>();
    CorvaleEvents& events = CorvaleEvents::shared();

    void SetUp() override {
        server.connect();
        chat->setClock(&clock);
        for (auto agent : CorvaleAgents::all)
            Settings::remove(ChatSession::threadKey(agent));
    }
    void TearDown() override {
        chat.reset();
        events.stop();
        events.turnListeners.clear();
        server.disconnect();
    }
    // Replies to a turn: the workspace's final text and, optionally, another thread.
    void answerTurns(const QString& thread, const QString& reply, int delayMs = 0) {
        CannedReply r = CannedReply::json(
            QJsonDocument(QJsonObject{{"reply", reply}, {"thread", QJsonObject{{"id", thread}}}}).toJson());
        r.delayMs = delayMs;
        server.on("POST", threadsPath + u'/' + thread + QStringLiteral("/turn"), r);
    }
    void progress(const QString& turnId, QJsonObject fields) {
        fields.insert(QStringLiteral("turnId"), turnId);
        events.dispatch(QStringLiteral("agent.progress"), QString::fromUtf8(QJsonDocument(fields).toJson()));
    }
    QString postedTurnId() const {
        const auto turns = server.requests();
        for (auto it = turns.crbegin(); it != turns.crend(); ++it)
            if (it->path.endsWith(u"/turn"))
                return it->json().object().value(u"turnId").toString();
        return {};
    }
};

// The whole road: thread created for the persona, turn posted, progress streamed over the event
// stream, reply cleaned with its links, choices after the answer, thread remembered.
TEST_F(Chat, QuestionTravelsThroughTheWorkspaceAndComesBackStreamedAndCleaned) {
    server.onJson("POST", threadsPath, 200, R"({"id":"th-1"})");
    server.onStream("GET", streamPath);
    int streamed = 0;
    const QString final = QStringLiteral("Hello [report](/r/1), see https://x.io/a.");
    server.onHandler("POST", QStringLiteral("/api/chat/threads/th-1/turn"), [&](const RecordedRequest& request) {
        const QByteArray turn = request.json().object().value(u"turnId").toString().toUtf8();
        const auto event = [&](const QByteArray& fields) {
            return "event: agent.progress\ndata: {\"turnId\":\"" + turn + "\"," + fields + "}\n\n";
        };
        server.lastStream()->send(event(R"("kind":"delta","text":"Hello [rep")") +
                                  event(R"("kind":"tool","state":"started","tool":"search")") +
                                  event(R"("kind":"delta","offset":6,"text":"[report](/r/1), see https://x.io/a.")") +
                                  event(R"("kind":"options","options":["Yes",{"label":"No","ref":"n"}])"));
        CannedReply reply = CannedReply::json(
            QJsonDocument(QJsonObject{{"reply", final}, {"thread", QJsonObject{{"id", "th-1"}}}}).toJson());
        // The stream's news arrives while the turn is still open.
        reply.after = [&] { return streamed >= 4; };
        return reply;
    });
    events.start();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.lastStream() && server.lastStream()->isOpen(); }));

    Seen seen;
    chat->setAgent(CorvaleAgent::temsa);
    chat->ask(QStringLiteral("Hi"), {QStringLiteral("doc-1")}, std::nullopt, seen.handlers());
    // Counts what reached the session's listener, so the reply can wait for it.
    auto& listener = events.turnListeners[*chat->currentTurnId()];
    listener.handler = [inner = listener.handler, &streamed](const TurnProgress& p) {
        ++streamed;
        inner(p);
    };
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));

    const auto threads = server.requests("POST", threadsPath);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threadRef(threads[0]), QStringLiteral("temsa"));
    const QJsonObject turn =
        server.requests("POST", QStringLiteral("/api/chat/threads/th-1/turn")).value(0).json().object();
    EXPECT_EQ(turn.value(u"message").toString(), QStringLiteral("Hi"));
    EXPECT_EQ(turn.value(u"attachmentIds").toArray(), QJsonArray{"doc-1"});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^desktop_[0-9a-f]{32}$"))
                    .match(turn.value(u"turnId").toString())
                    .hasMatch());

    EXPECT_EQ(seen.texts, (QStringList{"Hello", "Hello report, see."}));
    EXPECT_EQ(seen.tools, QStringList{"search"});
    ASSERT_TRUE(seen.results[0].has_value());
    EXPECT_EQ(seen.results[0]->text, QStringLiteral("Hello report, see."));
    ASSERT_EQ(seen.results[0]->links.size(), 2);
    EXPECT_EQ(seen.results[0]->links[0], (WebLink{"report", QUrl(server.baseUrl() + "/r/1")}));
    EXPECT_EQ(seen.results[0]->links[1], (WebLink{"x.io", QUrl("https://x.io/a")}));
    EXPECT_EQ(seen.order, (QStringList{"text", "tool", "text", "done", "options"}));
    EXPECT_EQ(seen.options.value(0), (QList<ChatChoice>{{"Yes", std::nullopt}, {"No", QStringLiteral("n")}}));

    EXPECT_EQ(chat->threadId(), QStringLiteral("th-1"));
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::temsa, clock), QStringLiteral("th-1"));
    EXPECT_FALSE(chat->currentTurnId());
}

TEST_F(Chat, AnswerKeepsFourLinksAndTheThreadTheWorkspaceUsed) {
    chat->setThreadId(QStringLiteral("th-old"));
    QString reply;
    for (int i = 1; i <= 6; ++i)
        reply += QStringLiteral("https://l%1.io ").arg(i);
    server.on("POST", QStringLiteral("/api/chat/threads/th-old/turn"),
              CannedReply::json(
                  QJsonDocument(QJsonObject{{"reply", reply}, {"thread", QJsonObject{{"id", "th-new"}}}}).toJson()));
    Seen seen;
    chat->ask(QStringLiteral("q"), {}, QStringLiteral(""), seen.handlers());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));
    ASSERT_TRUE(seen.results[0].has_value());
    ASSERT_EQ(seen.results[0]->links.size(), 4);
    EXPECT_EQ(seen.results[0]->links[3].url, QUrl("https://l4.io"));
    EXPECT_EQ(server.count("POST", threadsPath), 0) << "the thread in use is not created again";
    EXPECT_EQ(chat->threadId(), QStringLiteral("th-new"));
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::dorak, clock), QStringLiteral("th-new"));
    const QJsonObject turn = server.requests().last().json().object();
    EXPECT_FALSE(turn.contains(u"attachmentIds"));
    EXPECT_EQ(turn.value(u"choiceRef"), QJsonValue(QString()));
}

TEST_F(Chat, AskingTwiceQuicklyOnlyAnswersTheSecond) {
    CannedReply thread = CannedReply::json(R"({"id":"th-1"})");
    thread.delayMs = 100;
    server.on("POST", threadsPath, thread);
    answerTurns(QStringLiteral("th-1"), QStringLiteral("second answer"));
    Seen first, second;
    chat->ask(QStringLiteral("one"), {}, std::nullopt, first.handlers());
    const QString firstTurn = *chat->currentTurnId();
    progress(firstTurn, {{"kind", "delta"}, {"text", "early"}});
    chat->ask(QStringLiteral("two"), {}, std::nullopt, second.handlers());
    EXPECT_FALSE(events.turnListeners.contains(firstTurn));
    progress(firstTurn, {{"kind", "delta"}, {"text", "late"}});
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !second.results.isEmpty(); }));
    ASSERT_TRUE(settle::answered()) << "the first question's late thread is read";
    EXPECT_EQ(first.order, QStringList{"text"}) << "only what came before the second question";
    EXPECT_EQ(second.results[0]->text, QStringLiteral("second answer"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn")), 1);
    EXPECT_NE(postedTurnId(), firstTurn);
}

TEST_F(Chat, CancelDuringThreadCreationIsSilent) {
    CannedReply thread = CannedReply::json(R"({"id":"th-1"})");
    thread.delayMs = 100;
    server.on("POST", threadsPath, thread);
    answerTurns(QStringLiteral("th-1"), QStringLiteral("x"));
    Seen seen;
    chat->ask(QStringLiteral("one"), {}, std::nullopt, seen.handlers());
    const QString turn = *chat->currentTurnId();
    ASSERT_TRUE(server.waitForRequests(2)); // token, thread
    chat->cancel();
    progress(turn, {{"kind", "delta"}, {"text", "ignored"}});
    ASSERT_TRUE(settle::answered()) << "the late thread is read";
    ASSERT_TRUE(settle::sent(server));
    EXPECT_TRUE(seen.idle());
    EXPECT_FALSE(chat->threadId());
    EXPECT_FALSE(events.turnListeners.contains(turn));
    EXPECT_EQ(server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn")), 0);
}

// A question that ends early takes its request along: cancelling it, asking anew or dropping the
// session aborts the turn in flight, and the question's task ends there and then.
TEST_F(Chat, AQuestionEndedEarlyAbortsItsRequest) {
    CannedReply silent;
    silent.hang = true;
    server.on("POST", threadsPath + QStringLiteral("/th-1/turn"), silent);
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<ChatSession>&)>>> endings{
        {"cancel", [](auto& session) { session->cancel(); }},
        {"another question", [](auto& session) { session->ask(QStringLiteral("two"), {}, std::nullopt, {}); }},
        {"session gone", [](auto& session) { session.reset(); }},
    };
    for (const auto& [name, end] : endings) {
        auto session = std::make_unique<ChatSession>();
        session->setThreadId(QStringLiteral("th-1"));
        const int before = server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn"));
        const int running = runningReplies();
        auto alive = std::make_shared<int>();
        const std::weak_ptr<int> question = alive;
        session->ask(QStringLiteral("one"), {}, std::nullopt, {.completion = [alive](const auto&) {}});
        alive.reset();
        ASSERT_TRUE(FakeServer::waitUntil([&] {
            return server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn")) == before + 1;
        })) << name;
        end(session);
        EXPECT_TRUE(question.expired()) << name << ": the question's task still waits";
        if (session)
            session->cancel();
        EXPECT_EQ(runningReplies(), running) << name;
    }
    // The connection to the workspace is as good as before.
    answerTurns(QStringLiteral("th-2"), QStringLiteral("fine"));
    Seen seen;
    chat->setThreadId(QStringLiteral("th-2"));
    chat->ask(QStringLiteral("three"), {}, std::nullopt, seen.handlers());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));
    ASSERT_TRUE(seen.results[0]) << seen.results[0].error().description().toStdString();
    EXPECT_EQ(seen.results[0]->text, QStringLiteral("fine"));
}

// The question's persona stays with its thread even when the session moves on meanwhile.
TEST_F(Chat, PersonaChangingWhileTheThreadIsCreatedKeepsThreadsApart) {
    server.onHandler("POST", threadsPath, [](const RecordedRequest& request) {
        CannedReply reply = CannedReply::json(QJsonDocument(QJsonObject{{"id", "th-" + threadRef(request)}}).toJson());
        reply.delayMs = 100;
        return reply;
    });
    answerTurns(QStringLiteral("th-dorak"), QStringLiteral("for dorak"));
    Seen seen;
    chat->ask(QStringLiteral("to dorak"), {}, std::nullopt, seen.handlers());
    chat->setAgent(CorvaleAgent::rulo);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));
    EXPECT_FALSE(chat->threadId()) << "rulo must not inherit dorak's thread";
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::dorak, clock), QStringLiteral("th-dorak"));
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::rulo, clock));

    answerTurns(QStringLiteral("th-rulo"), QStringLiteral("for rulo"));
    Seen next;
    chat->ask(QStringLiteral("to rulo"), {}, std::nullopt, next.handlers());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !next.results.isEmpty(); }));
    EXPECT_EQ(threadRef(server.requests("POST", threadsPath).last()), QStringLiteral("rulo"));
    EXPECT_EQ(chat->threadId(), QStringLiteral("th-rulo"));
}

TEST_F(Chat, FailureReachesCompletionAndDropsTheListener) {
    server.onJson("POST", threadsPath, 500, R"({"detail":"boom"})");
    Seen seen;
    chat->ask(QStringLiteral("q"), {}, std::nullopt, seen.handlers());
    const QString turn = *chat->currentTurnId();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));
    ASSERT_FALSE(seen.results[0].has_value());
    EXPECT_EQ(seen.results[0].error().kind, ClientError::Kind::api);
    EXPECT_FALSE(events.turnListeners.contains(turn));
    EXPECT_FALSE(chat->currentTurnId());
}

// Choices before the reply come once right after it; later ones at once within 45 s; text and
// tools after the reply, and anything after the 45 s, are ignored.
TEST_F(Chat, LateChoicesWithinTheGracePeriod) {
    chat->setThreadId(QStringLiteral("th-1"));
    CannedReply reply = CannedReply::json(R"({"reply":"Done"})");
    reply.delayMs = 50;
    server.on("POST", QStringLiteral("/api/chat/threads/th-1/turn"), reply);
    Seen seen;
    chat->ask(QStringLiteral("q"), {}, std::nullopt, seen.handlers());
    const QString turn = *chat->currentTurnId();
    progress(turn, {{"kind", "options"}, {"options", QJsonArray{"first"}}});
    progress(turn, {{"kind", "options"}, {"options", QJsonArray{"A", "B"}}});
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !seen.results.isEmpty(); }));
    EXPECT_EQ(seen.order, (QStringList{"done", "options"}));
    EXPECT_EQ(seen.options.value(0).size(), 2);

    clock.advance(10s);
    chat->tick();
    progress(turn, {{"kind", "options"}, {"options", QJsonArray{"C"}}});
    progress(turn, {{"kind", "delta"}, {"text", "more"}});
    progress(turn, {{"kind", "tool"}, {"state", "started"}, {"tool", "t"}});
    EXPECT_EQ(seen.order, (QStringList{"done", "options", "options"}));

    clock.advance(35s);
    chat->tick();
    EXPECT_FALSE(events.turnListeners.contains(turn));
    EXPECT_FALSE(chat->answeredTurnId());
    progress(turn, {{"kind", "options"}, {"options", QJsonArray{"D"}}});
    EXPECT_EQ(seen.options.size(), 2);
}

TEST_F(Chat, ThreadMemoryIsRecentForFourHours) {
    const auto at = [&](std::chrono::seconds ago) {
        FakeClock then(clock.now().addSecs(-ago.count()));
        ChatSession::remember(QStringLiteral("th"), CorvaleAgent::yvra, then);
        return ChatSession::recentThread(CorvaleAgent::yvra, clock);
    };
    EXPECT_EQ(at(3h + 59min), QStringLiteral("th"));
    EXPECT_FALSE(at(4h));
    EXPECT_EQ(at(-1h), QStringLiteral("th")) << "a time in the future counts as recent";

    Settings::setValue(ChatSession::threadKey(CorvaleAgent::yvra), QVariantMap{{"id", 5}, {"used", clock.now()}});
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::yvra, clock));
    Settings::setValue(ChatSession::threadKey(CorvaleAgent::yvra), QStringLiteral("th"));
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::yvra, clock));
}

TEST_F(Chat, ResetForgetsOnlyThisPersonasThreadInThisWorkspace) {
    ChatSession::remember(QStringLiteral("a"), CorvaleAgent::dorak, clock);
    ChatSession::remember(QStringLiteral("b"), CorvaleAgent::temsa, clock);
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://other.example"));
    ChatSession::remember(QStringLiteral("c"), CorvaleAgent::dorak, clock);
    Settings::setValue(SettingsKey::corvaleURL, server.baseUrl());
    EXPECT_EQ(ChatSession::threadKey(CorvaleAgent::dorak).name, "thread." + server.baseUrl() + ".dorak");

    chat->setThreadId(QStringLiteral("a"));
    chat->setAgent(CorvaleAgent::dorak);
    EXPECT_EQ(chat->threadId(), QStringLiteral("a")) << "the same persona keeps its thread";
    chat->reset();
    EXPECT_FALSE(chat->threadId());
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::dorak, clock));
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::temsa, clock), QStringLiteral("b"));
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://other.example"));
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::dorak, clock), QStringLiteral("c"));
    Settings::remove(ChatSession::threadKey(CorvaleAgent::dorak));

    chat->setThreadId(QStringLiteral("x"));
    chat->setAgent(CorvaleAgent::rulo);
    chat->setAgent(CorvaleAgent::dorak);
    EXPECT_FALSE(chat->threadId()) << "another persona and back loses the thread";
}

} // namespace
