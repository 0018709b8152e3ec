#include "StageFixture.h"

#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Language.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

const QString threadsPath = QStringLiteral("/api/chat/threads");

// The stage against a fake workspace whose event stream is open; each turn is answered by the test through
// its own open response.
class StageChat : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        server.connect();
        for (auto agent : CorvaleAgents::all)
            Settings::remove(ChatSession::threadKey(agent));
        server.onJson("POST", threadsPath, 200, R"({"id":"th-1"})");
        server.onStream("GET", QStringLiteral("/api/events/stream"));
        server.onStream("POST", QStringLiteral("/api/chat/threads/th-1/turn"), 200, "application/json");
        QObject::connect(&server, &FakeServer::streamOpened, &server, [this](FakeStream* s) {
            if (s->request().path.endsWith(u"/turn"))
                turns.append(s);
            else
                events = s;
        });
        CorvaleEvents::shared().start();
        ASSERT_TRUE(FakeServer::waitUntil([&] { return events && events->isOpen(); }));
        showStage();
    }
    void TearDown() override {
        StageTest::TearDown();
        CorvaleEvents::shared().stop();
        CorvaleEvents::shared().turnListeners.clear();
        server.disconnect();
    }

    // Asks in the open balloon and waits until the workspace holds the turn open.
    FakeStream* ask(const QString& question, std::optional<QString> ref = std::nullopt) {
        const auto before = turns.size();
        stage->send(question, std::move(ref));
        if (!FakeServer::waitUntil([&] { return turns.size() > before; }))
            return nullptr;
        return turns.last();
    }
    // What the user types into the balloon and sends with Return.
    FakeStream* type(const QString& question) {
        const auto before = turns.size();
        emit balloon()->submitted(question);
        if (!FakeServer::waitUntil([&] { return turns.size() > before; }))
            return nullptr;
        return turns.last();
    }
    static QString turnId(FakeStream* turn) { return turn->request().json().object().value(u"turnId").toString(); }
    void progress(FakeStream* turn, const QByteArray& fields) {
        events->send("event: agent.progress\ndata: {\"turnId\":\"" + turnId(turn).toUtf8() + "\"," + fields + "}\n\n");
    }
    // The client has read every event sent before: a probe sent after them has reached its listener.
    bool delivered() {
        bool probed = false;
        CorvaleEvents::shared().turnListeners.insert(QStringLiteral("probe"),
                                                     {{}, [&probed](const TurnProgress&) { probed = true; }});
        events->send("event: agent.progress\ndata: {\"turnId\":\"probe\",\"kind\":\"delta\",\"text\":\"-\"}\n\n");
        const bool done = settle::until([&] { return probed; });
        CorvaleEvents::shared().turnListeners.remove(QStringLiteral("probe"));
        return done;
    }
    static void answer(FakeStream* turn, const QString& reply, const QString& thread = QStringLiteral("th-1")) {
        turn->send(QJsonDocument(QJsonObject{{"reply", reply}, {"thread", QJsonObject{{"id", thread}}}}).toJson());
        turn->close();
    }

    FakeWorkspace server;
    QPointer<FakeStream> events;
    QList<QPointer<FakeStream>> turns;
};

TEST_F(StageChat, OpeningGreetsWithThePersonaAndRestoresItsRecentThread) {
    ChatSession::remember(QStringLiteral("th-9"), CorvaleAgent::dorak, clock);
    clock.advance(3h);
    stage->openChat(true);
    EXPECT_EQ(state().message, QStringLiteral("Hi, Dorak here. What can I help you with?"));
    EXPECT_EQ(state().status, BalloonStatus::plain);
    EXPECT_EQ(state().placeholder, QStringLiteral("Ask Dorak…"));
    EXPECT_FALSE(state().inputHidden);
    EXPECT_TRUE(shows("Wave")) << "the first greeting animation the character has";
    EXPECT_EQ(stage->chatSession().threadId(), QStringLiteral("th-9"));

    stage->closeChat();
    clock.advance(2h);
    stage->openChat(false);
    EXPECT_EQ(stage->chatSession().threadId(), std::nullopt) << "older than four hours";
}

TEST_F(StageChat, OpeningInEstonianForRulo) {
    stage->bringOn(QStringLiteral("rulo"));
    scheduler.advance(1s);
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->openChat(false);
    EXPECT_EQ(state().placeholder, QStringLiteral("Küsi Ruloelt…"));
    EXPECT_EQ(state().message, QStringLiteral("Tere! Siin Rulo. Millega saan aidata?"));
    EXPECT_EQ(state().title, QStringLiteral("Rulo"));
}

TEST_F(StageChat, WithoutAWorkspaceOpeningAndSendingShowTheNotConnectedMessage) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    stage->openChat(true);
    EXPECT_EQ(state().status, BalloonStatus::warning);
    EXPECT_TRUE(state().inputHidden);
    stage->droppedDocuments = {CorvaleDocument{QStringLiteral("d1"), QStringLiteral("a.pdf"), QStringLiteral("Up")}};
    stage->send(QStringLiteral("hello"));
    EXPECT_EQ(state().status, BalloonStatus::warning);
    EXPECT_EQ(stage->droppedDocuments.size(), 1) << "kept for a later question";
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("POST", threadsPath), 0);
}

// The main road: thinking, tool animations, streamed text, the final answer with links and choices, speech, and a
// picked choice going out as the next question in the same thread.
TEST_F(StageChat, AQuestionStreamsItsAnswerIntoTheBalloon) {
    Settings::setValue(SettingsKey::speakAnswers, true);
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("What's on today?"));
    ASSERT_TRUE(turn);
    EXPECT_TRUE(state().spinning) << "thinking";
    EXPECT_TRUE(shows("Processing"));
    EXPECT_EQ(turn->request().json().object().value(u"message").toString(), QStringLiteral("What's on today?"));

    progress(turn, R"("kind":"tool","state":"started","tool":"get_schedule")");
    EXPECT_TRUE(until([&] { return shows("CheckingSchedule"); }));
    progress(turn, R"("kind":"tool","state":"started","tool":"Send_Email")");
    EXPECT_TRUE(until([&] { return shows("SendMail"); }));

    progress(turn, R"("kind":"delta","text":"Hello [rep")");
    EXPECT_TRUE(until([&] { return state().message == u"Hello"; }));
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_TRUE(until([&] { return shows("Explain"); }));

    // A tool after the first text changes nothing.
    progress(turn, R"("kind":"tool","state":"started","tool":"search_web")");
    progress(turn, R"("kind":"delta","offset":6,"text":"[report](/r/1), see https://x.io/a.")");
    EXPECT_TRUE(until([&] { return state().message == u"Hello report, see."; }));
    scheduler.advance(1s);
    EXPECT_FALSE(shows("Searching"));

    progress(turn, R"("kind":"options","options":["Yes",{"label":"No","ref":"n"}])");
    ASSERT_TRUE(delivered());
    EXPECT_TRUE(state().chipRows.isEmpty()) << "choices wait for the answer";

    answer(turn, QStringLiteral("Hello [report](/r/1), see https://x.io/a."));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success && !state().chipRows.isEmpty(); }));
    EXPECT_EQ(state().message, QStringLiteral("Hello report, see."));
    EXPECT_EQ(state().linkUrls, (QList<QUrl>{QUrl(server.baseUrl() + "/r/1"), QUrl("https://x.io/a")}));
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Yes", "No"}));
    EXPECT_EQ(speech->spoken, QStringList{"Hello report, see."});
    EXPECT_TRUE(until([&] { return shows("GetAttention"); })) << "an answer with links";

    // The picked choice is the next question, with its reference, in the same thread.
    balloon()->chipPicked(1);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return turns.size() == 2; }));
    const QJsonObject next = turns[1]->request().json().object();
    EXPECT_EQ(next.value(u"message").toString(), QStringLiteral("No"));
    EXPECT_EQ(next.value(u"choiceRef").toString(), QStringLiteral("n"));
    EXPECT_EQ(server.count("POST", threadsPath), 1);
    answer(turns[1], QStringLiteral("Fine."));
    ASSERT_TRUE(until([&] { return state().message == u"Fine."; }));
    EXPECT_TRUE(until([&] { return shows("Explain"); })) << "an answer without links";
}

// An answer streamed in small deltas that come together: the balloon is laid out far fewer times than there
// are deltas, and ends with the same answer, links and chips as ever.
TEST_F(StageChat, ManyDeltasInOneReadEndInTheSameAnswerWithFewLayouts) {
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("Tell me everything"));
    ASSERT_TRUE(turn);
    int layouts = 0;
    QObject::connect(balloon(), &BalloonView::contentChanged, balloon(), [&] { ++layouts; });

    QString full;
    for (int i = 0; i < 120; ++i)
        full += QStringLiteral("Paragraph %1 of **the** answer, see [report %1](/r/%1) or https://x.io/%1.\n\n").arg(i);
    constexpr int deltas = 2'000;
    const qsizetype piece = full.size() / deltas + 1;
    QByteArray read;
    const QByteArray id = turnId(turn).toUtf8();
    for (qsizetype at = 0; at < full.size(); at += piece) {
        QJsonObject fields{{"turnId", QString::fromUtf8(id)}, {"kind", "delta"}, {"text", full.mid(at, piece)}};
        read += "event: agent.progress\ndata: " + QJsonDocument(fields).toJson(QJsonDocument::Compact) + "\n\n";
    }
    events->send(read);
    progress(turn, R"("kind":"options","options":["Yes",{"label":"No","ref":"n"}])");
    ASSERT_TRUE(delivered());
    answer(turn, full);
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success && !state().chipRows.isEmpty(); }));

    const ChatSession::Answer expected = ChatSession::extractLinks(full, false);
    EXPECT_EQ(state().message, expected.text);
    EXPECT_TRUE(state().message.startsWith(u"Paragraph 0 of the answer, see report 0 or."));
    QList<QUrl> urls;
    for (const WebLink& link : expected.links.mid(0, 4))
        urls.append(link.url);
    EXPECT_EQ(state().linkUrls, urls);
    EXPECT_EQ(state().links.value(0), QStringLiteral("report 0 · 127.0.0.1"));
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Yes", "No"}));
    EXPECT_LT(layouts, deltas / 10);
}

TEST_F(StageChat, AnAnswerThatComesOnlyWithTheReplyStillEndsWithItsAnimation) {
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("q"));
    ASSERT_TRUE(turn);
    answer(turn, QStringLiteral("See https://x.io"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_TRUE(until([&] { return shows("GetAttention"); }));
    EXPECT_TRUE(speech->spoken.isEmpty()) << "speakAnswers is off";
}

TEST_F(StageChat, AnAnswerAfterTheBalloonClosedIsDropped) {
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("slow question"));
    ASSERT_TRUE(turn);
    stage->closeChat();
    stage->say(QStringLiteral("Something else"));
    progress(turn, R"("kind":"delta","text":"late text")");
    if (turn->isOpen())
        answer(turn, QStringLiteral("late answer"));
    ASSERT_TRUE(delivered());
    ASSERT_TRUE(replies.waitFor(QStringLiteral("/api/chat/threads/th-1/turn")));
    EXPECT_EQ(state().message, QStringLiteral("Something else"));
    EXPECT_EQ(state().status, BalloonStatus::plain);
}

// A link's question only fills the input, and never throws away a question already sent: it waits for the answer's
// balloon to be free.
TEST_F(StageChat, ALinksQuestionWaitsForTheQuestionInFlightAndIsOnlyFilledIn) {
    stage->openChat(false);
    FakeStream* turn = type(QStringLiteral("When is the invoice due?"));
    ASSERT_TRUE(turn);
    stage->offerQuestion(QStringLiteral("What is due this week?"));
    EXPECT_TRUE(state().spinning) << "the question goes on";
    EXPECT_TRUE(state().input.isEmpty());

    answer(turn, QStringLiteral("On Friday."));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_EQ(state().message, QStringLiteral("On Friday."));
    EXPECT_TRUE(state().input.isEmpty()) << "the answer's balloon is the user's until they close it";

    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, StageViewController::greeting(stage->corvaleAgent()));
    EXPECT_EQ(state().input, QStringLiteral("What is due this week?"));
    EXPECT_FALSE(stage->balloonPanel()->acceptsFocus()) << "a Return meant for another program cannot send it";
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(turns.size(), 1) << "only the user sends it";
}

TEST_F(StageChat, HandingOverDuringAQuestionDropsItsAnswerAndTheNewPersonaStartsItsOwnThread) {
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("for dorak"));
    ASSERT_TRUE(turn);
    stage->bringOn(QStringLiteral("temsa"));
    EXPECT_FALSE(stage->balloonPanel()) << "the hand-over closes the chat";
    scheduler.advance(1s);
    ASSERT_EQ(onStage(), QStringLiteral("temsa"));
    if (turn->isOpen())
        answer(turn, QStringLiteral("dorak's answer"));
    ASSERT_TRUE(replies.waitFor(QStringLiteral("/api/chat/threads/th-1/turn")));
    EXPECT_FALSE(stage->balloonPanel());

    stage->openChat(true);
    EXPECT_EQ(state().message, QStringLiteral("Hi, Temsa here. What can I help you with?"));
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::temsa);
    ASSERT_TRUE(ask(QStringLiteral("for temsa")));
    const auto created = server.requests("POST", threadsPath);
    ASSERT_EQ(created.size(), 2);
    EXPECT_EQ(created[1].json().object().value(u"participants").toArray().at(0).toObject().value(u"ref").toString(),
              QStringLiteral("temsa"));
}

TEST_F(StageChat, AFailedQuestionShowsItsErrorInTheBalloon) {
    server.onJson("POST", QStringLiteral("/api/chat/threads/th-1/turn"), 500, R"({"detail":"Agent unavailable"})");
    stage->openChat(true);
    stage->send(QStringLiteral("q"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::failure; }));
    EXPECT_EQ(state().message, QStringLiteral("Corvale: Agent unavailable"));
    EXPECT_TRUE(until([&] { return shows("Stressed"); }));
}

// What was dropped on a persona goes only with a question typed to that persona; a prepared question (a choice,
// the sick day, the day summary, a link's ask) leaves it for the next typed one.
struct DropsCase {
    const char* name;
    bool typed;
    CorvaleAgent givenTo;
    bool carried;
};

class DroppedItems : public StageChat, public ::testing::WithParamInterface<DropsCase> {};

TEST_P(DroppedItems, GoOnlyWithAQuestionTypedToTheirPersona) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    stage->droppedEmails = {
        ForwardedEmail{QStringLiteral("Invoice"), QStringLiteral("Ann"), QStringLiteral("ann@x.io")},
        ForwardedEmail{QStringLiteral("Plan"), QString(), QStringLiteral("bob@x.io")}};
    stage->openChat(true);
    stage->droppedDocuments = {CorvaleDocument{QStringLiteral("doc-7"), QStringLiteral("a.pdf"), QStringLiteral("Up")}};
    stage->droppedFor = GetParam().givenTo;
    FakeStream* turn = GetParam().typed ? type(QStringLiteral("File these")) : ask(QStringLiteral("File these"));
    ASSERT_TRUE(turn);
    const QJsonObject body = turn->request().json().object();
    if (GetParam().carried) {
        EXPECT_EQ(body.value(u"message").toString(),
                  QStringLiteral("[Emails I just forwarded to Corvale: „Invoice” — Ann <ann@x.io>; „Plan” — "
                                 "bob@x.io]\n\nFile these"));
        EXPECT_EQ(body.value(u"attachmentIds").toArray(), QJsonArray{"doc-7"});
        EXPECT_TRUE(stage->droppedDocuments.isEmpty());
        EXPECT_TRUE(stage->droppedEmails.isEmpty());
    } else {
        EXPECT_EQ(body.value(u"message").toString(), QStringLiteral("File these"));
        EXPECT_TRUE(body.value(u"attachmentIds").toArray().isEmpty());
        EXPECT_EQ(stage->droppedDocuments.size(), 1);
        EXPECT_EQ(stage->droppedEmails.size(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Stage, DroppedItems,
                         ::testing::Values(DropsCase{"typed_to_their_persona", true, CorvaleAgent::dorak, true},
                                           DropsCase{"prepared", false, CorvaleAgent::dorak, false},
                                           DropsCase{"typed_to_another_persona", true, CorvaleAgent::temsa, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StageChat, KeptDropsOutlastAMessagesCloseAndAQuestionThatNeverReachedAThread) {
    const QList<CorvaleDocument> documents{
        CorvaleDocument{QStringLiteral("doc-7"), QStringLiteral("a.pdf"), QStringLiteral("Up")}};
    const QList<ForwardedEmail> emails{
        ForwardedEmail{QStringLiteral("Invoice"), QStringLiteral("Ann"), QStringLiteral("ann@x.io")}};
    stage->droppedDocuments = documents;
    stage->droppedEmails = emails;
    stage->droppedFor = CorvaleAgent::dorak;
    stage->notify(QStringLiteral("Meeting in 5 minutes"), std::nullopt, 30);
    scheduler.advance(31s);
    ASSERT_FALSE(stage->balloonPanel());
    EXPECT_EQ(stage->droppedDocuments, documents) << "a message closing on its own is no close by the user";

    server.onHandler("POST", threadsPath,
                     [](const RecordedRequest&) { return CannedReply::json(500, R"({"detail":"down"})"); });
    stage->openChat(true);
    emit balloon()->submitted(QStringLiteral("File these"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::failure; }));
    EXPECT_EQ(server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn")), 0);
    EXPECT_EQ(stage->droppedDocuments, documents) << "nothing was posted";
    EXPECT_EQ(stage->droppedEmails.size(), 1);

    // The persona leaves: what was given to it goes with it.
    stage->bringOn(QStringLiteral("temsa"));
    scheduler.advance(2s);
    ASSERT_EQ(onStage(), QStringLiteral("temsa"));
    EXPECT_TRUE(stage->droppedDocuments.isEmpty());
    EXPECT_TRUE(stage->droppedEmails.isEmpty());
}

TEST_F(StageChat, WithoutABalloonAQuestionIsDropped) {
    stage->send(QStringLiteral("nobody listens"));
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("POST", threadsPath), 0);
    EXPECT_FALSE(stage->balloonPanel());
}

struct StageChatWithYvra : StageChat {
    QStringList ids() const override { return {QStringLiteral("dorak"), QStringLiteral("yvra")}; }
};

TEST_F(StageChatWithYvra, OnlyTheTimePersonasAnswersRefreshTheTimeTracker) {
    const QString timerState = QStringLiteral("/api/time/state");
    stage->openChat(true);
    FakeStream* turn = ask(QStringLiteral("for dorak"));
    ASSERT_TRUE(turn);
    answer(turn, QStringLiteral("done"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("GET", timerState), 0);

    stage->bringOn(QStringLiteral("yvra"));
    scheduler.advance(1s);
    stage->openChat(true);
    turn = ask(QStringLiteral("for yvra"));
    ASSERT_TRUE(turn);
    answer(turn, QStringLiteral("logged"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", timerState) > 0; }));
}

struct ToolCase {
    const char* name;
    const char* tool;
    const char* first;
};

class ToolAnimations : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolAnimations, PickTheFirstMatchingRule) {
    EXPECT_EQ(StageViewController::animations(QString::fromLatin1(GetParam().tool)).value(0),
              QString::fromLatin1(GetParam().first));
}

INSTANTIATE_TEST_SUITE_P(Stage, ToolAnimations,
                         ::testing::Values(ToolCase{"schedule_by_whole_name", "get_schedule", "CheckingSchedule"},
                                           ToolCase{"absence_by_whole_name", "finish_sickness", "RecordingLeave"},
                                           ToolCase{"records_by_whole_name", "get_wage_report", "ReviewingRecords"},
                                           ToolCase{"knowledge_by_whole_name", "search_knowledge", "ReadingPolicy"},
                                           ToolCase{"whole_names_only_match_whole", "get_schedule_v2", "Searching"},
                                           ToolCase{"delegation_keyword", "consult_expert", "CoordinatingCover"},
                                           ToolCase{"capitals_are_lowered_before_propose", "PROPOSE_PLAN",
                                                    "WritingProposal"},
                                           ToolCase{"mail_before_draft", "draft_email", "SendMail"},
                                           ToolCase{"writing_keyword", "save_note", "Writing"},
                                           ToolCase{"searching_keyword", "lookup_client", "Searching"},
                                           ToolCase{"anything_else", "compute", "Processing"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StageTexts, TheMailRuleGivesOneListForAnyMailTool) {
    EXPECT_EQ(StageViewController::animations(QStringLiteral("send_email")),
              StageViewController::animations(QStringLiteral("draft_email")));
}

} // namespace
