// Jobs that overlap on the one balloon: whatever arrives, the stage core decides, and nothing the user gave or
// waits for is lost.
#include "StageFixture.h"

#include "characters/Capture.h"

#include "platform/LinkOpener.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

const QString threadsPath = QStringLiteral("/api/chat/threads");
const QString turnPath = QStringLiteral("/api/chat/threads/th-1/turn");
const QString approvalPath = QStringLiteral("/api/approvals/ap-1");
const QString approvePath = QStringLiteral("/api/approvals/ap-1/approve");
const QString boardPath = QStringLiteral("/api/dorak/board");
const QString readPath = QStringLiteral("/api/notifications/n-1/read");
const QString uploadPath = QStringLiteral("/api/knowledge/documents");
const QDate reportDay(2026, 3, 1);

CorvaleNotification note(const char* agentId, const QString& message, const QString& title = QStringLiteral("News"),
                         std::optional<QString> to = std::nullopt) {
    CorvaleNotification n;
    n.id = QStringLiteral("n-1");
    n.agentId = QString::fromLatin1(agentId);
    n.title = title;
    n.message = message;
    n.tone = QStringLiteral("info");
    n.to = std::move(to);
    return n;
}

CorvaleNotification approvalRequest() {
    return note("dorak", QStringLiteral("Dorak wants to send the offer"), QStringLiteral("Approval needed"),
                QStringLiteral("/approvals?item=approval:ap-1"));
}

const CorvaleDocument document{QStringLiteral("doc-7"), QStringLiteral("a.pdf"), QStringLiteral("Up")};
const ForwardedEmail email{QStringLiteral("Invoice"), QStringLiteral("Ann"), QStringLiteral("ann@x.io")};

// The stage against a fake workspace whose thread creation, turn and board report each wait for their gate.
class Arbiter : public StageTest {
public:
    using StageTest::stage;

protected:
    QStringList ids() const override {
        return {QStringLiteral("dorak"), QStringLiteral("temsa"), QStringLiteral("rulo"), QStringLiteral("yvra")};
    }
    void SetUp() override {
        StageTest::SetUp();
        Settings::setValue(SettingsKey::language, QStringLiteral("en"));
        server.connect();
        for (auto agent : CorvaleAgents::all)
            Settings::remove(ChatSession::threadKey(agent));
        server.serveToken();
        server.onHandler("POST", threadsPath, [this](const RecordedRequest&) {
            CannedReply reply = CannedReply::json(R"({"id":"th-1"})");
            reply.after = [this] { return threadGate.load(); };
            return reply;
        });
        server.onHandler("POST", turnPath, [this](const RecordedRequest&) {
            CannedReply reply = CannedReply::json(R"({"reply":"On Friday.","thread":{"id":"th-1"}})");
            reply.after = [this] { return turnGate.load(); };
            return reply;
        });
        server.onHandler("GET", boardPath, [this](const RecordedRequest&) {
            CannedReply reply = CannedReply::json(boardStatus, boardBody);
            reply.after = [this] { return boardGate.load(); };
            return reply;
        });
        server.onHandler("POST", uploadPath, [this](const RecordedRequest&) {
            CannedReply reply = CannedReply::json(R"({"id":"doc-a","name":"a.pdf","folder":"Uploads"})");
            reply.after = [this] { return uploadGate.load(); };
            return reply;
        });
        server.onJson("POST", readPath, 200, "{}");
        server.onJson("GET", approvalPath, 200,
                      R"({"action":"Send the offer to ACME","agent":"Dorak","canDecide":true})");
        showStage();
    }
    void TearDown() override {
        threadGate = turnGate = boardGate = uploadGate = true;
        StageTest::TearDown();
        server.disconnect();
    }

    // A question typed into a chat the user then leaves for another window; the workspace holds it open.
    void askQuestion(bool beforeItsThread = false) {
        if (beforeItsThread)
            threadGate = false;
        else
            turnGate = false;
        stage->openChat(false);
        emit balloon()->submitted(QStringLiteral("When is the invoice due?"));
        ASSERT_TRUE(
            FakeServer::waitUntil([&] { return server.count("POST", beforeItsThread ? threadsPath : turnPath) == 1; }));
        elsewhere.setGeometry(600, 100, 200, 100);
        elsewhere.show();
        elsewhere.activateWindow();
        QCoreApplication::processEvents();
    }
    void answerQuestion() {
        threadGate = turnGate = true;
        ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
        ASSERT_EQ(state().message, QStringLiteral("On Friday."));
    }
    bool decisionForm() {
        stage->showCorvaleNotification(approvalRequest());
        return until([&] { return state().decisionShown; });
    }
    void hide() { stage->player().delegate()->playerWantsToDisappear(stage->player()); }
    // What the chat hot key does.
    void hotKey() { stage->balloonPanel() ? stage->closeChat() : stage->openChat(true); }
    void closeAndSettle() {
        stage->closeChat();
        scheduler.advance(10ms);
    }
    QString reportFile() {
        const QString path = folder.path() + QStringLiteral("/2026-03-01.md");
        fixtures::writeFile(path, "# 1 March\n");
        return path;
    }
    bool characterAway() const { return stage->player().isHidden() && !window->isVisible(); }

public:
    FakeWorkspace server;
    RecordedLinks links;
    QWidget elsewhere; // the user's other application
    std::atomic_bool threadGate = true;
    std::atomic_bool turnGate = true;
    std::atomic_bool boardGate = true;
    std::atomic_bool uploadGate = true;
    int boardStatus = 200;
    QByteArray boardBody = "{}";
};

// ---- 1. an outcome that arrives while another persona takes over ----

struct LateCase {
    const char* name;
    std::function<void(Arbiter&)> start;  // before the hand-over
    std::function<void(Arbiter&)> arrive; // during its Hide
    const char* shown;
};

class LateOutcomes : public Arbiter, public ::testing::WithParamInterface<LateCase> {
public:
    using Arbiter::decisionForm;
    using Arbiter::reportFile;
    using Arbiter::server;
    using Arbiter::stage;
    std::optional<BalloonLease> progress;
    settle::Replies read;
};

TEST_P(LateOutcomes, ComeAfterTheHandOverInsteadOfBeingClosedByIt) {
    GetParam().start(*this);
    stage->keyDown(Qt::Key_Return); // to temsa
    ASSERT_TRUE(stage->isHandOverRunning());
    GetParam().arrive(*this);
    ASSERT_TRUE(stage->isHandOverRunning()) << "the outcome came during the Hide";
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    ASSERT_TRUE(balloon()) << "the outcome reaches the user";
    EXPECT_TRUE(state().message.startsWith(QString::fromUtf8(GetParam().shown))) << state().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stage, LateOutcomes,
    ::testing::Values(
        LateCase{"approved",
                 [](Arbiter& a) {
                     auto& t = static_cast<LateOutcomes&>(a);
                     ASSERT_TRUE(t.decisionForm());
                     t.server.onJson("POST", approvePath, 200, "{}");
                     t.stage->balloonPanel()->balloon()->approveAction();
                 },
                 [](Arbiter& a) {
                     auto& t = static_cast<LateOutcomes&>(a);
                     ASSERT_TRUE(FakeServer::waitUntil([&] { return t.server.count("POST", readPath) == 1; }));
                 },
                 "Approved. Dorak takes it from here."},
        LateCase{"a_failed_decision",
                 [](Arbiter& a) {
                     auto& t = static_cast<LateOutcomes&>(a);
                     ASSERT_TRUE(t.decisionForm());
                     t.server.onJson("POST", approvePath, 409, R"({"detail":"Already decided"})");
                     t.stage->balloonPanel()->balloon()->approveAction();
                 },
                 [](Arbiter& a) { ASSERT_TRUE(static_cast<LateOutcomes&>(a).read.waitFor(approvePath)); },
                 "Corvale: Already decided"},
        LateCase{"an_intake_result",
                 [](Arbiter& a) { static_cast<LateOutcomes&>(a).progress = a.stage->claimBalloon(); },
                 [](Arbiter& a) {
                     auto& t = static_cast<LateOutcomes&>(a);
                     t.stage->finishReceiving(StageViewController::Received{{document}, {}, {}}, {}, t.progress);
                 },
                 "Saved 1 file in Corvale → Up."},
        LateCase{
            "a_daily_report", [](Arbiter& a) { a.stage->showReportProgress(reportDay); },
            [](Arbiter& a) {
                auto& t = static_cast<LateOutcomes&>(a);
                t.stage->showReport(DailyReport::Report{t.reportFile(), QStringLiteral("A focused day")}, reportDay);
            },
            "A focused day"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Arbiter, AnIntakeResultAfterAHandOverKeepsItsFileForTheNextQuestion) {
    const BalloonLease progress = stage->claimBalloon();
    stage->keyDown(Qt::Key_Return);
    stage->finishReceiving(StageViewController::Received{{document}, {}, {}}, {}, progress);
    scheduler.advance(1s);
    ASSERT_EQ(onStage(), QStringLiteral("temsa"));
    EXPECT_EQ(stage->droppedDocuments, QList<CorvaleDocument>{document});
    EXPECT_EQ(stage->droppedFor, CorvaleAgent::temsa) << "given to the persona the user sees it with";
    EXPECT_EQ(state().links, QStringList{}) << "the fixture's document has no link";
}

// ---- 2. a Hide runs to its end ----

struct HideCase {
    const char* name;
    bool questionFirst;
    std::function<void(Arbiter&)> arrive; // after the Hide started
    const char* shown;
    bool bringsItBack; // a result the user waits for; an unasked message waits for the character to come on
};

class HideOverlaps : public Arbiter, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HideOverlaps, TheCharacterLeavesAndWhatCameWaitsForItsReturn) {
    const HideCase& c = GetParam();
    if (c.questionFirst) {
        askQuestion();
        stage->showCorvaleNotification(note("dorak", QStringLiteral("ACME paid")));
    }
    hide();
    c.arrive(*this);
    scheduler.advance(1s);
    if (c.bringsItBack) {
        EXPECT_FALSE(stage->player().isHidden());
        EXPECT_TRUE(window->isVisible()) << "a balloon never stands beside an absent character";
    } else {
        EXPECT_TRUE(characterAway()) << "the Hide was not undone";
        EXPECT_FALSE(balloon());
        stage->appear(false);
        scheduler.advance(10ms);
    }
    ASSERT_TRUE(balloon());
    EXPECT_TRUE(state().message.startsWith(QString::fromUtf8(c.shown))) << state().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stage, HideOverlaps,
    ::testing::Values(
        HideCase{"a_notification_held_before", true, [](Arbiter&) {}, "ACME paid", false},
        HideCase{"a_notification_during_it", false,
                 [](Arbiter& a) { a.stage->showCorvaleNotification(note("dorak", QStringLiteral("ACME paid"))); },
                 "ACME paid", false},
        HideCase{"a_link_message_during_it", false,
                 [](Arbiter& a) { a.stage->notify(QStringLiteral("Build done"), std::nullopt, 10); }, "Build done",
                 false},
        HideCase{"an_intake_result_during_it", false,
                 [](Arbiter& a) {
                     a.stage->finishReceiving(StageViewController::Received{{document}, {}, {}}, {}, BalloonLease());
                 },
                 "Saved 1 file", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 3. a question already sent is never thrown away ----

struct SentCase {
    const char* name;
    std::function<void(Arbiter&)> before; // before the question
    std::function<void(Arbiter&)> arrive; // while it is on its way
    const char* shown;                    // once the answer's balloon is free
};

class QuestionsOnTheirWay : public Arbiter, public ::testing::WithParamInterface<SentCase> {
public:
    using Arbiter::boardBody;
    using Arbiter::boardGate;
    using Arbiter::boardStatus;
    using Arbiter::reportFile;
    settle::Replies read;
};

TEST_P(QuestionsOnTheirWay, AreAnsweredBeforeWhatArrivesMeanwhile) {
    const SentCase& c = GetParam();
    if (c.before)
        c.before(*this);
    askQuestion();
    c.arrive(*this);
    scheduler.advance(1s);
    EXPECT_TRUE(state().spinning) << "the question goes on";
    EXPECT_FALSE(stage->reportPanel());
    answerQuestion();
    closeAndSettle();
    if (QString::fromUtf8(c.shown).isEmpty()) {
        EXPECT_TRUE(stage->reportPanel()) << "the board report the user asked for";
        return;
    }
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QString::fromUtf8(c.shown));
}

const auto boardRequested = [](Arbiter& a) {
    auto& t = static_cast<QuestionsOnTheirWay&>(a);
    t.boardGate = false;
    t.stage->showDorakReport();
};
const auto boardArrives = [](Arbiter& a) {
    auto& t = static_cast<QuestionsOnTheirWay&>(a);
    t.boardGate = true;
    ASSERT_TRUE(t.read.waitFor(boardPath));
};

INSTANTIATE_TEST_SUITE_P(
    Stage, QuestionsOnTheirWay,
    ::testing::Values(
        SentCase{"a_link_say", {}, [](Arbiter& a) { a.stage->say(QStringLiteral("Connected.")); }, "Connected."},
        SentCase{
            "the_automatic_report",
            {},
            [](Arbiter& a) {
                auto& t = static_cast<QuestionsOnTheirWay&>(a);
                t.stage->showReport(DailyReport::Report{t.reportFile(), QStringLiteral("A focused day")}, reportDay);
            },
            "A focused day"},
        SentCase{"a_late_board_failure",
                 [](Arbiter& a) {
                     static_cast<QuestionsOnTheirWay&>(a).boardStatus = 500;
                     static_cast<QuestionsOnTheirWay&>(a).boardBody = R"({"detail":"Board down"})";
                     boardRequested(a);
                 },
                 boardArrives, "Corvale: Board down"},
        SentCase{"a_late_no_report", boardRequested, boardArrives,
                 "I haven't written a report yet — run the first one in Corvale, on my page."},
        SentCase{"a_late_board_report",
                 [](Arbiter& a) {
                     static_cast<QuestionsOnTheirWay&>(a).boardBody =
                         R"({"boardReport":{"headline":"Steady","sections":[]}})";
                     boardRequested(a);
                 },
                 boardArrives, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 4. a question cancelled before its thread exists gives back what it carried ----

struct CancelCase {
    const char* name;
    std::function<void(Arbiter&)> act;
    bool goesOn;
};

class EarlyCancels : public Arbiter, public ::testing::WithParamInterface<CancelCase> {
public:
    using Arbiter::hotKey;
};

TEST_P(EarlyCancels, LeaveTheDropsWhereTheyWere) {
    stage->droppedDocuments = {document};
    stage->droppedEmails = {email};
    stage->droppedFor = CorvaleAgent::dorak;
    askQuestion(true);
    GetParam().act(*this);
    threadGate = true;
    if (GetParam().goesOn) {
        ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", turnPath) == 1; }));
        const QJsonObject body = server.requests("POST", turnPath).first().json().object();
        EXPECT_EQ(body.value(u"attachmentIds").toArray(), QJsonArray{"doc-7"});
        EXPECT_TRUE(body.value(u"message").toString().startsWith(QStringLiteral("[Email I just forwarded")));
        return;
    }
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("POST", turnPath), 0) << "nothing was posted";
    EXPECT_EQ(stage->droppedDocuments, QList<CorvaleDocument>{document});
    EXPECT_EQ(stage->droppedEmails.size(), 1);
    EXPECT_EQ(stage->droppedFor, CorvaleAgent::dorak);
}

INSTANTIATE_TEST_SUITE_P(
    Stage, EarlyCancels,
    ::testing::Values(CancelCase{"escape", [](Arbiter& a) { a.stage->keyDown(Qt::Key_Escape); }, false},
                      CancelCase{"the_chat_hot_key", [](Arbiter& a) { static_cast<EarlyCancels&>(a).hotKey(); }, false},
                      CancelCase{"a_link_say", [](Arbiter& a) { a.stage->say(QStringLiteral("Connected.")); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 5. what the user opened during a hand-over is theirs ----

TEST_F(Arbiter, TheChatOpenedDuringANotificationsHandOverStays) {
    stage->showCorvaleNotification(note("temsa", QStringLiteral("Mari covers")));
    ASSERT_TRUE(stage->isHandOverRunning());
    hotKey();
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, StageViewController::greeting(CorvaleAgent::temsa));
    EXPECT_FALSE(state().inputHidden);
    scheduler.advance(31s);
    EXPECT_EQ(state().message, StageViewController::greeting(CorvaleAgent::temsa));
}

// ---- 7. a standing approval form is never replaced by an unasked message ----

TEST_F(Arbiter, ALinksSayWaitsForTheDecisionFormAndTheCommentStaysAComment) {
    ASSERT_TRUE(decisionForm());
    balloon()->inputField()->setText(QStringLiteral("Fine by me"));
    stage->say(QStringLiteral("Connected."));
    EXPECT_TRUE(state().decisionShown);
    EXPECT_EQ(state().input, QStringLiteral("Fine by me"));

    server.onJson("POST", approvePath, 200, "{}");
    balloon()->approveAction();
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    const auto sent = server.requests("POST", approvePath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().object(), (QJsonObject{{"decisionNote", "Fine by me"}}));
    EXPECT_EQ(server.count("POST", threadsPath), 0) << "no chat message to the agent";
    scheduler.advance(5s); // the outcome closes itself
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Connected."));
}

// ---- 8. what waits is bounded, comes when the balloon is free, and as the persona on stage ----

TEST_F(Arbiter, OnlyTheNewestNotificationsWaitAndTheyComeInOrder) {
    askQuestion();
    for (int i = 1; i <= 5; ++i)
        stage->showCorvaleNotification(note("dorak", QString::number(i)));
    answerQuestion();
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        closeAndSettle();
        if (balloon())
            shown << state().message;
    }
    EXPECT_EQ(shown, (QStringList{"3", "4", "5"}));
}

TEST_F(Arbiter, AHeldNotificationComesOnceTheAnswerStoodUnreadAWhile) {
    askQuestion();
    stage->showCorvaleNotification(note("dorak", QStringLiteral("ACME paid")));
    answerQuestion();
    scheduler.advance(StageViewController::awaitedStands - 1s);
    EXPECT_EQ(state().message, QStringLiteral("On Friday."));
    scheduler.advance(2s);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("ACME paid"));
}

TEST_F(Arbiter, AHeldNotificationNeverDragsBackAPersonaTheUserLeft) {
    askQuestion();
    stage->showCorvaleNotification(note("rulo", QStringLiteral("ACME slips"), QStringLiteral("Project at risk")));
    stage->keyDown(Qt::Key_Return); // the user goes on to temsa
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("ACME slips"));
    EXPECT_EQ(state().title, QStringLiteral("Rulo · Project at risk"));
}

TEST_F(Arbiter, ASlowFolderWalkLeavesTheChatOpenedAfterTheDropAndItsResultWaits) {
    QTemporaryDir dropped;
    fixtures::writeFile(dropped.filePath(QStringLiteral("plans/a.pdf")), "%PDF-1.4\n");
    Capture capture;
    capture.files = {dropped.filePath(QStringLiteral("plans"))};
    stage->receive(capture);
    stage->openChat(true); // the walk's result is not delivered before the event loop runs
    scheduler.advance(StageViewController::walkProgressDelay + StageViewController::walkProgressInterval);
    EXPECT_EQ(state().message, StageViewController::greeting(CorvaleAgent::dorak));
    EXPECT_FALSE(state().inputHidden);

    ASSERT_TRUE(FakeServer::waitUntil([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message, StageViewController::greeting(CorvaleAgent::dorak)) << "the chat is the user's";
    closeAndSettle();
    ASSERT_TRUE(balloon());
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 1 file in Corvale → Uploads.")));
}

// ---- the overlap matrix: what is on screen or running × what arrives ----

// What the user sees once a job arrives: it shows now (S); it waits and shows once the state ends (W); it is
// dropped, the state staying (D); or it joins the state, which goes on (K).
struct MatrixState {
    const char* name;
    std::function<void(Arbiter&)> setUp;
    std::function<bool(Arbiter&)> stands; // the state, and what the user gave to it, still on screen
    std::function<void(Arbiter&)> end;    // the question is answered, the form closed, the Hide ended…
    const char* expected;                 // per job, in the order of `matrixJobs`
};

struct MatrixJob {
    const char* name;
    std::function<void(Arbiter&)> arrive;
    std::function<bool(Arbiter&)> shows;
};

class Matrix : public Arbiter {
public:
    using Arbiter::answerQuestion;
    using Arbiter::boardGate;
    using Arbiter::closeAndSettle;
    using Arbiter::decisionForm;
    using Arbiter::hide;
    using Arbiter::hotKey;
    using Arbiter::reportFile;
    using Arbiter::scheduler;
    using Arbiter::server;
    using Arbiter::state;
    using Arbiter::uploadGate;
    void ask(bool beforeItsThread) { askQuestion(beforeItsThread); }
    bool hotKeyOpened = false;
    settle::Replies read;
    QTemporaryDir files;
};

Matrix& in(Arbiter& a) { return static_cast<Matrix&>(a); }

void endQuestion(Arbiter& a) {
    auto& m = in(a);
    if (m.state().spinning)
        m.answerQuestion();
    m.closeAndSettle();
    m.scheduler.advance(1s);
}
void closeAndWait(Arbiter& a) {
    in(a).closeAndSettle();
    in(a).scheduler.advance(1s);
}

const std::vector<MatrixState> matrixStates{
    {"question_in_flight", [](Arbiter& a) { in(a).ask(false); },
     [](Arbiter& a) { return in(a).state().spinning && in(a).server.count("POST", turnPath) == 1; }, endQuestion,
     "WWWWKSWWW"},
    {"question_before_its_thread", [](Arbiter& a) { in(a).ask(true); },
     [](Arbiter& a) { return in(a).state().spinning && in(a).server.count("POST", threadsPath) == 1; }, endQuestion,
     "WWWWKSWWW"},
    {"standing_approval_form", [](Arbiter& a) { ASSERT_TRUE(in(a).decisionForm()); },
     [](Arbiter& a) { return in(a).state().decisionShown; }, closeAndWait, "WWWWSSWWW"},
    {"standing_question_of_yvra",
     [](Arbiter& a) {
         a.stage->confirmSickToday();
         in(a).scheduler.advance(1s);
     },
     [](Arbiter& a) { return in(a).state().message.startsWith(QStringLiteral("I'm sorry you're not feeling well")); },
     closeAndWait, "WWWWSSWWW"},
    {"user_typing",
     [](Arbiter& a) {
         a.stage->openChat(true);
         ASSERT_TRUE(FakeServer::waitUntil([&] { return a.stage->balloonPanel()->isKey(); }));
         a.stage->balloonPanel()->balloon()->inputField()->setText(QStringLiteral("When is"));
     },
     [](Arbiter& a) { return !in(a).state().inputHidden && in(a).state().input == QStringLiteral("When is"); },
     closeAndWait, "DWWWSSWWW"},
    {"hand_over_running", [](Arbiter& a) { a.stage->keyDown(Qt::Key_Return); },
     [](Arbiter& a) { return a.stage->isHandOverRunning() && !a.stage->balloonPanel(); },
     [](Arbiter& a) { in(a).scheduler.advance(1s); }, "WWWWWWWWW"},
    {"hide_running", [](Arbiter& a) { in(a).hide(); },
     [](Arbiter& a) { return a.stage->isHiding() && !a.stage->balloonPanel(); },
     [](Arbiter& a) {
         in(a).scheduler.advance(1s);
         a.stage->appear(false);
         in(a).scheduler.advance(10ms);
     },
     "WWWWWWWWW"},
    {"intake_running",
     [](Arbiter& a) {
         auto& m = in(a);
         m.uploadGate = false;
         const QString path = m.files.filePath(QStringLiteral("a.pdf"));
         fixtures::writeFile(path, "%PDF-1.4\n");
         Capture capture;
         capture.files = {path};
         a.stage->receive(capture);
         ASSERT_TRUE(FakeServer::waitUntil([&] { return m.server.count("POST", uploadPath) == 1; }));
     },
     [](Arbiter& a) { return in(a).state().message == QStringLiteral("Saving it to Corvale…"); },
     [](Arbiter& a) {
         auto& m = in(a);
         m.uploadGate = true;
         ASSERT_TRUE(FakeServer::waitUntil(
             [&] { return !m.state().message.startsWith(QStringLiteral("Saving it to Corvale")); }));
         // Its own result came in its progress, or waits for what took the balloon.
         if (m.state().message.startsWith(QStringLiteral("Saved 1 file in Corvale → Uploads.")))
             m.closeAndSettle();
     },
     "SSSSSSWWW"},
    {"board_fetch_running",
     [](Arbiter& a) {
         in(a).boardGate = false;
         a.stage->showDorakReport();
     },
     [](Arbiter& a) { return !a.stage->reportPanel() && in(a).read.read(boardPath) == 0; },
     [](Arbiter& a) {
         auto& m = in(a);
         m.boardGate = true;
         ASSERT_TRUE(m.read.waitFor(boardPath));
     },
     "SSSSSSSSS"},
};

bool says(Arbiter& a, const char* text) {
    return a.stage->balloonPanel() && in(a).state().message == QString::fromUtf8(text);
}

const std::vector<MatrixJob> matrixJobs{
    {"notification", [](Arbiter& a) { a.stage->showCorvaleNotification(note("dorak", QStringLiteral("ACME paid"))); },
     [](Arbiter& a) { return says(a, "ACME paid"); }},
    {"link_notify", [](Arbiter& a) { a.stage->notify(QStringLiteral("Build done"), std::nullopt, 10); },
     [](Arbiter& a) { return says(a, "Build done"); }},
    {"link_say", [](Arbiter& a) { a.stage->say(QStringLiteral("Connected.")); },
     [](Arbiter& a) { return says(a, "Connected."); }},
    {"link_ask", [](Arbiter& a) { a.stage->offerQuestion(QStringLiteral("What is due?")); },
     [](Arbiter& a) { return a.stage->balloonPanel() && in(a).state().input == QStringLiteral("What is due?"); }},
    {"link_chat", [](Arbiter& a) { a.stage->openChat(true); },
     [](Arbiter& a) {
         return a.stage->balloonPanel() && !in(a).state().inputHidden &&
                in(a).state().message == StageViewController::greeting(a.stage->corvaleAgent());
     }},
    {"hot_key",
     [](Arbiter& a) {
         in(a).hotKeyOpened = !a.stage->balloonPanel();
         in(a).hotKey();
     },
     [](Arbiter& a) {
         if (!in(a).hotKeyOpened)
             return !a.stage->balloonPanel();
         return a.stage->balloonPanel() &&
                in(a).state().message == StageViewController::greeting(a.stage->corvaleAgent());
     }},
    {"automatic_report",
     [](Arbiter& a) {
         a.stage->showReport(DailyReport::Report{in(a).reportFile(), QStringLiteral("A focused day")}, reportDay);
     },
     [](Arbiter& a) { return says(a, "A focused day"); }},
    {"late_outcome",
     [](Arbiter& a) {
         a.stage->whenBalloonFree([stage = a.stage.get()] {
             stage->showMessage(QStringLiteral("Approved. Dorak takes it from here."), QStringLiteral("Explain"), 5,
                                std::nullopt, std::nullopt, BalloonStatus::success, {});
         });
     },
     [](Arbiter& a) { return says(a, "Approved. Dorak takes it from here."); }},
    {"intake_result",
     [](Arbiter& a) {
         a.stage->finishReceiving(StageViewController::Received{{document}, {}, {}}, {}, BalloonLease());
     },
     [](Arbiter& a) {
         // Shown, and kept for the next question.
         return a.stage->balloonPanel() &&
                in(a).state().message.startsWith(QStringLiteral("Saved 1 file in Corvale → Up.")) &&
                a.stage->droppedDocuments.contains(document);
     }},
};

class Overlaps : public Matrix, public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(Overlaps, FollowThePolicy) {
    const MatrixState& row = matrixStates[std::get<0>(GetParam())];
    const MatrixJob& job = matrixJobs[std::get<1>(GetParam())];
    const char expected = row.expected[std::get<1>(GetParam())];
    row.setUp(*this);
    ASSERT_TRUE(row.stands(*this)) << "set up";
    job.arrive(*this);
    QCoreApplication::processEvents();
    switch (expected) {
    case 'S':
        EXPECT_TRUE(job.shows(*this)) << "shown at once";
        if (&row == &matrixStates.back()) {
            row.end(*this);
            EXPECT_TRUE(job.shows(*this)) << "a late board outcome waits for it";
        }
        break;
    case 'K':
        EXPECT_TRUE(row.stands(*this)) << "the state goes on";
        break;
    case 'W':
    case 'D':
        EXPECT_TRUE(row.stands(*this)) << "the state and what the user gave it stay";
        EXPECT_FALSE(job.shows(*this));
        row.end(*this);
        if (expected == 'W')
            EXPECT_TRUE(job.shows(*this)) << "shown once the state ended: " << state().message.toStdString();
        else
            EXPECT_FALSE(job.shows(*this)) << "dropped";
        break;
    default:
        FAIL() << "no expectation";
    }
}

INSTANTIATE_TEST_SUITE_P(Stage, Overlaps,
                         ::testing::Combine(::testing::Range<std::size_t>(0, matrixStates.size()),
                                            ::testing::Range<std::size_t>(0, matrixJobs.size())),
                         [](const auto& info) {
                             return std::string(matrixStates[std::get<0>(info.param)].name) + "_x_" +
                                    matrixJobs[std::get<1>(info.param)].name;
                         });

} // namespace
