#include "TimeFixture.h"

#include "workspace/Language.h"

#include <QLineEdit>

using namespace timefix;

namespace {

// ---- conversations opened with a prepared question ----

struct Opening {
    const char* name;
    void (StageViewController::*open)();
    const char* placeholder;
    const char* message;
};

class TimeOpening : public StageTime, public ::testing::WithParamInterface<Opening> {};

TEST_P(TimeOpening, BringsYvraOnAndWhatTheUserTypesGoesToHerThread) {
    ASSERT_EQ(onStage(), QStringLiteral("dorak"));
    (stage.get()->*GetParam().open)();
    scheduler.advance(2s);
    ASSERT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(state().placeholder, QString::fromUtf8(GetParam().placeholder));
    EXPECT_EQ(state().status, BalloonStatus::plain);
    EXPECT_FALSE(state().inputHidden);
    EXPECT_FALSE(state().clickable);

    balloon()->inputField()->setText(QStringLiteral("40 min to Pine House"));
    balloon()->submitAction();
    ASSERT_TRUE(waitForQuestions(1));
    EXPECT_EQ(questions(), QStringList{"40 min to Pine House"});
}

INSTANTIATE_TEST_SUITE_P(
    Time, TimeOpening,
    ::testing::Values(
        Opening{"LogTime", &StageViewController::logTime, "e.g. 40 min to Pine House yesterday",
                "What shall I log? Tell me how long, on which project, and the day if it wasn't today."},
        Opening{"TimeOff", &StageViewController::requestTimeOff, "e.g. Friday, and Monday–Wednesday next week",
                "When would you like time off? Tell me the days — and whether it's holiday or something else."},
        Opening{"OtherProject", &StageViewController::startTimerByAsking, "A project's name or code",
                "Which project shall I start the timer on?"}),
    [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

TEST_F(StageTime, WithoutAWorkspaceTheOpeningLeavesTheConnectMessage) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    stage->logTime();
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().status, BalloonStatus::warning);
    EXPECT_TRUE(stage->hasPendingAction()) << "a click still opens the settings";
}

TEST_F(StageTime, NoDialogueWhileTheWorkspaceHasYvraSwitchedOff) {
    agents(R"({"agents":[{"id":"dorak"}]})");
    readTracker();
    stage->logTime();
    stage->requestTimeOff();
    stage->startTimerByAsking();
    stage->confirmSickToday();
    stage->offerTodaysTime(true);
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(balloon(), nullptr);
}

class StageTimeWithoutYvra : public StageTime {
    QStringList ids() const override { return {QStringLiteral("dorak")}; }
};

TEST_F(StageTimeWithoutYvra, NoDialogueWithoutHerCharacter) {
    stage->logTime();
    stage->confirmSickToday();
    scheduler.advance(2s);
    EXPECT_EQ(balloon(), nullptr);
}

// ---- sick day ----

TEST_F(StageTime, SickDayIsSentOnlyWhenConfirmed) {
    stage->confirmSickToday();
    scheduler.advance(2s);
    ASSERT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message,
              QStringLiteral("I'm sorry you're not feeling well. Shall I mark you as sick today? Your team will see "
                             "you're away — rest, the rest can wait."));
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_TRUE(state().inputHidden);
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Confirm", "Cancel"}));
    EXPECT_TRUE(shows("GetAttention"));

    balloon()->chipPicked(1);
    EXPECT_EQ(balloon(), nullptr) << "Cancel closes the chat";
    ASSERT_TRUE(settle::sent(server));
    EXPECT_TRUE(questions().isEmpty());

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->confirmSickToday();
    scheduler.advance(1s);
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Kinnita", "Tühista"}));
    balloon()->chipPicked(0);
    ASSERT_TRUE(waitForQuestions(1));
    EXPECT_EQ(questions(), QStringList{"Olen täna haige."});
    EXPECT_EQ(state().inputHidden, false);
    EXPECT_FALSE(balloon()->inputField()->hasFocus());
}

// ---- today's time from the recorded day ----

TEST_F(StageTime, TodaysTimeShowsTheSummaryAndSendsItOnlyWhenMatched) {
    recordToday(1800);
    readTracker();
    stage->offerTodaysTime(false);
    scheduler.advance(2s);
    ASSERT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 30m on this computer."));
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Show me", "Not today"}));

    balloon()->chipPicked(0);
    EXPECT_EQ(state().message, QStringLiteral("Editor — 30m: “Plan”"));
    EXPECT_EQ(state().hint, QStringLiteral("Matching sends this summary to Corvale."));
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Match to projects", "Not now"}));
    EXPECT_TRUE(state().inputHidden);
    ASSERT_TRUE(settle::sent(server));
    EXPECT_TRUE(questions().isEmpty()) << "nothing recorded has left yet";

    balloon()->chipPicked(0);
    ASSERT_TRUE(waitForQuestions(1));
    EXPECT_EQ(questions(),
              QStringList{"Here is how my day went on my computer today (time per app, with window titles where "
                          "recorded):\n- Editor: 30m\n  - \"Plan\": 30m\n\nSuggest time entries for my projects from "
                          "it — one line per entry with the project and minutes — and log them once I confirm. "
                          "Leave out what isn't project work."});
}

TEST_F(StageTime, TodaysTimeDeclinedSendsNothing) {
    recordToday(3600);
    readTracker();
    stage->offerTodaysTime(true);
    scheduler.advance(2s);
    balloon()->chipPicked(0);
    balloon()->chipPicked(1);
    EXPECT_EQ(balloon(), nullptr);

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->offerTodaysTime(true);
    scheduler.advance(1s);
    EXPECT_EQ(state().message, QStringLiteral("Kas logime tänase aja? Selles arvutis umbes 1h."));
    balloon()->chipPicked(1);
    EXPECT_EQ(balloon(), nullptr);
    ASSERT_TRUE(settle::sent(server));
    EXPECT_TRUE(questions().isEmpty());
}

TEST_F(StageTime, TooLittleRecordedAsksWhatToLogOnlyWhenTheUserAsked) {
    recordToday(1799);
    readTracker();
    stage->offerTodaysTime(false);
    scheduler.advance(2s);
    EXPECT_EQ(balloon(), nullptr);
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));

    stage->offerTodaysTime(true);
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message,
              QStringLiteral("There's too little on this computer today to suggest anything — tell me what to log."));
    EXPECT_EQ(state().placeholder, QStringLiteral("e.g. 40 min to Pine House yesterday"));
    EXPECT_FALSE(state().inputHidden);
}

TEST_F(StageTime, TodaysTimeNeedsTrackingOnInTheWorkspace) {
    recordToday(3600);
    stage->offerTodaysTime(true);
    EXPECT_EQ(balloon(), nullptr) << "the timer state is not known yet";
    timer(false, false);
    readTracker();
    stage->offerTodaysTime(true);
    scheduler.advance(2s);
    EXPECT_EQ(balloon(), nullptr);
}

// ---- timer actions ----

TEST_F(StageTime, StartingAnnouncesTheEntryAndRefreshesTheMirror) {
    bringOnYvra();
    const int statesBefore = server.count("GET", "/api/time/state");
    stage->startTimer(std::nullopt);
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message, QStringLiteral("Timer started: without a project"));
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_TRUE(state().inputHidden);
    const QJsonObject sent = server.requests("POST", "/api/time/entries").value(0).json().object();
    EXPECT_FALSE(sent.contains(u"project_id"));
    EXPECT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", "/api/time/state") > statesBefore; }));

    stage->closeChat();

    TimeEntry like;
    like.id = QStringLiteral("r1");
    like.projectId = QStringLiteral("p1");
    like.projectName = QStringLiteral("Pine House");
    like.taskLabel = QStringLiteral("Design");
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->startTimer(like);
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message, QStringLiteral("Taimer käivitatud: Pine House · Design"));
    EXPECT_EQ(server.requests("POST", "/api/time/entries").value(1).json().object().value(u"project_id"),
              QStringLiteral("p1"));
}

TEST_F(StageTime, AFailedStartOrStopIsSaidAndTheMirrorIsNotRefreshed) {
    server.onHandler("POST", QStringLiteral("/api/time/entries"),
                     [](const RecordedRequest&) { return CannedReply::json(500, R"({"detail":"Timer is locked"})"); });
    bringOnYvra();
    const int statesBefore = server.count("GET", "/api/time/state");
    stage->startTimer(std::nullopt);
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message, QStringLiteral("Corvale: Timer is locked"));
    EXPECT_EQ(state().status, BalloonStatus::plain);
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("GET", "/api/time/state"), statesBefore);

    readTracker();
    stage->closeChat();
    server.onHandler("POST", QStringLiteral("/api/time/entries/e1/stop"),
                     [](const RecordedRequest&) { return CannedReply::json(409, R"({"detail":"Already stopped"})"); });
    const int statesBeforeStop = server.count("GET", "/api/time/state");
    stage->stopTimer();
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message, QStringLiteral("Corvale: Already stopped"));
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("GET", "/api/time/state"), statesBeforeStop);
    EXPECT_TRUE(TimeTracker::shared().isRunning());
}

TEST_F(StageTime, StoppingAnnouncesTheEntryAndItsDuration) {
    readTracker();
    bringOnYvra();
    stage->stopTimer();
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message, QStringLiteral("Stopped: Pine House · Design — 1:15"));
    EXPECT_EQ(server.count("POST", "/api/time/entries/e1/stop"), 1);
}

TEST_F(StageTime, StoppingWithoutARunningTimerSendsAndShowsNothing) {
    timer(true, false);
    readTracker();
    bringOnYvra();
    server.clearRequests();
    stage->stopTimer();
    ASSERT_TRUE(settle::sent(server));
    for (const RecordedRequest& r : server.requests())
        EXPECT_NE(r.method, "POST") << r.target.toStdString();
    EXPECT_EQ(balloon(), nullptr);
}

TEST_F(StageTime, NoticesNeverInterruptAConversationOrAnotherPersona) {
    stage->startTimer(std::nullopt); // dorak on stage
    ASSERT_TRUE(until([&] { return server.count("POST", "/api/time/entries") == 1; }));
    ASSERT_TRUE(replies.waitFor(QStringLiteral("POST /api/time/entries")));
    EXPECT_EQ(balloon(), nullptr);

    bringOnYvra();
    stage->openChat(true); // the user is typing to yvra
    const QString greeting = state().message;
    stage->startTimer(std::nullopt);
    ASSERT_TRUE(until([&] { return server.count("POST", "/api/time/entries") == 2; }));
    ASSERT_TRUE(replies.waitFor(QStringLiteral("POST /api/time/entries"), 2));
    EXPECT_EQ(state().message, greeting);
    EXPECT_FALSE(state().inputHidden);
}

} // namespace
