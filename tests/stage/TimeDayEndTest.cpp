#include "TimeFixture.h"

#include <atomic>

using namespace timefix;

namespace {

class DayEnd : public StageTime {
protected:
    QString offered() const { return Settings::value(SettingsKey::dayEndOffered); }
    void at(int hour, int minute, QDate on = {}) {
        clock.setNow(QDateTime(on.isValid() ? on : day, QTime(hour, minute)));
    }
    // The check, the refresh it waits for and yvra's arrival.
    void check() {
        const QString before = offered();
        const int refreshed = refreshes;
        stage->dayEndCheck();
        if (offered() != before) {
            ASSERT_TRUE(FakeServer::waitUntil([&] { return refreshes > refreshed; }));
        }
        scheduler.advance(2s);
    }
    // The workspace's timer state is answered only once `release` is set.
    void holdTimerState(std::atomic_bool& release) {
        server.onHandler("GET", QStringLiteral("/api/time/state"), [this, &release](const RecordedRequest&) {
            CannedReply reply = CannedReply::json(stateBody);
            reply.after = [&release] { return release.load(); };
            return reply;
        });
    }
    const QString running = QStringLiteral("Your timer on Pine House · Design is still running (1:15).");
};

TEST_F(DayEnd, FiresOncePerDayFromFiveMinutesAfterTheReportTime) {
    readTracker();
    at(17, 34);
    check();
    EXPECT_TRUE(offered().isEmpty());
    EXPECT_EQ(balloon(), nullptr);

    at(17, 35);
    check();
    EXPECT_EQ(offered(), QStringLiteral("2026-03-02"));
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message, running);
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Stop it", "Keep it running"}));

    stage->closeChat();
    at(21, 0);
    check();
    EXPECT_EQ(balloon(), nullptr) << "once a day";
    Settings::setValue(SettingsKey::reportMinutes, 1200);
    check();
    EXPECT_EQ(balloon(), nullptr) << "a later report time does not offer again that day";

    at(20, 5, day.addDays(1));
    check();
    EXPECT_EQ(offered(), QStringLiteral("2026-03-03"));
    EXPECT_EQ(state().message, running);
}

TEST_F(DayEnd, WaitsForAnIdleShownCharacterAndStoresNothingMeanwhile) {
    readTracker();
    stage->openChat(false);
    check();
    EXPECT_TRUE(offered().isEmpty()) << "a balloon is open";
    stage->closeChat();

    stage->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isHidden());
    check();
    EXPECT_TRUE(offered().isEmpty()) << "the character is hidden";
    EXPECT_EQ(balloon(), nullptr);

    stage->playerWantsToAppear(stage->player());
    scheduler.advance(1s);
    check();
    EXPECT_EQ(offered(), QStringLiteral("2026-03-02"));
    EXPECT_EQ(state().message, running);
}

TEST_F(DayEnd, DoesNothingWhileYvraIsUnusableOrNoWorkspaceIsConnected) {
    agents(R"({"agents":[{"id":"dorak"}]})");
    readTracker();
    check();
    EXPECT_TRUE(offered().isEmpty());

    qunsetenv("CORVALE_DESKTOP_KEY");
    agents(R"({"agents":[{"id":"yvra"}]})");
    TimeTracker::shared().forgetWorkspace();
    check();
    EXPECT_TRUE(offered().isEmpty());
    EXPECT_EQ(balloon(), nullptr);
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
}

TEST_F(DayEnd, KeepingTheTimerRunningLeadsToTodaysTime) {
    recordToday(1800);
    readTracker();
    check();
    ASSERT_EQ(state().message, running);
    balloon()->chipPicked(1);
    scheduler.advance(1900ms);
    EXPECT_EQ(state().message, running);
    scheduler.advance(100ms);
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 30m on this computer."));
    EXPECT_EQ(server.count("POST", "/api/time/entries/e1/stop"), 0);
}

TEST_F(DayEnd, StoppingTheTimerAnnouncesItThenOffersTodaysTime) {
    recordToday(2400);
    readTracker();
    check();
    balloon()->chipPicked(0);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return state().message.startsWith(u"Stopped: "); }));
    EXPECT_EQ(state().message, QStringLiteral("Stopped: Pine House · Design — 1:15"));
    scheduler.advance(2s);
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 40m on this computer."));
}

// Every report time the settings allow gets its check, the latest ones ten minutes before midnight.
struct LateCase {
    const char* name;
    int reportMinutes;
    int hour, minute;
    bool fires;
};

class LateReportTimes : public DayEnd, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReportTimes, AreCheckedBeforeTheDayEnds) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    readTracker();
    Settings::setValue(SettingsKey::reportMinutes, GetParam().reportMinutes);
    at(GetParam().hour, GetParam().minute);
    check();
    EXPECT_EQ(!offered().isEmpty(), GetParam().fires);
    if (GetParam().fires) {
        EXPECT_EQ(state().message, running);
    }
}

INSTANTIATE_TEST_SUITE_P(Stage, LateReportTimes,
                         ::testing::Values(LateCase{"at_23_20_from_23_25", 1400, 23, 24, false},
                                           LateCase{"at_23_20_at_23_25", 1400, 23, 25, true},
                                           LateCase{"at_23_55_not_before_23_50", 1435, 23, 49, false},
                                           LateCase{"at_23_55_at_23_50", 1435, 23, 50, true},
                                           LateCase{"at_23_59_before_midnight", 1439, 23, 58, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DayEnd, TheFollowUpWaitsForTheWorkspaceAndNeverReplacesWhatTheUserOpened) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    // The user stops the timer elsewhere while the workspace is slow to answer the check's refresh.
    readTracker();
    std::atomic_bool release = false;
    holdTimerState(release);
    recordToday(2400);
    stage->dayEndCheck();
    ASSERT_EQ(offered(), QStringLiteral("2026-03-02"));
    scheduler.advance(3s);
    EXPECT_EQ(balloon(), nullptr) << "no question from the timer state read before";
    timer(true, false);
    const int refreshed = refreshes;
    release = true;
    ASSERT_TRUE(FakeServer::waitUntil([&] { return refreshes > refreshed; }));
    scheduler.advance(2s);
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 40m on this computer."));

    // Another day: the user opens a chat before the workspace answers.
    stage->closeChat();
    timer(true, true);
    release = false;
    at(18, 0, day.addDays(1));
    stage->dayEndCheck();
    stage->openChat(true);
    const QString greeting = state().message;
    const int again = refreshes;
    release = true;
    ASSERT_TRUE(FakeServer::waitUntil([&] { return refreshes > again; }));
    scheduler.advance(3s);
    EXPECT_EQ(state().message, greeting);
    EXPECT_FALSE(state().inputHidden);
}

TEST_F(DayEnd, StopItWaitsForTheStopAndLeavesTheOfferStanding) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    recordToday(2400);
    readTracker();
    check();
    std::atomic_bool release = false;
    server.onHandler("POST", QStringLiteral("/api/time/entries/e1/stop"), [&release](const RecordedRequest&) {
        CannedReply slow = CannedReply::json(
            R"({"id":"e1","project_name":"Pine House","task_label":"Design","duration_seconds":4530})");
        slow.after = [&release] { return release.load(); };
        return slow;
    });
    balloon()->chipPicked(0);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", "/api/time/entries/e1/stop") == 1; }));
    settle::posted();
    scheduler.advance(3s);
    EXPECT_EQ(state().message, running) << "nothing is offered before the stop is answered";

    release = true;
    ASSERT_TRUE(FakeServer::waitUntil([&] { return state().message.startsWith(u"Stopped: "); }));
    scheduler.advance(2s);
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 40m on this computer."));
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Show me", "Not today"}));
    scheduler.advance(10s);
    ASSERT_TRUE(balloon()) << "the notice's close went with the notice";
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Show me", "Not today"}));
}

TEST_F(DayEnd, AnAnswerWithNothingToFollowClosesTheQuestion) {
    recordToday(100);
    readTracker();
    check();
    ASSERT_EQ(state().message, running);
    balloon()->chipPicked(1); // Keep it running
    scheduler.advance(2s);
    EXPECT_EQ(balloon(), nullptr) << "no question stays without a way on";
}

TEST_F(DayEnd, WithoutARunningTimerOffersTodaysTimeWhenEnoughWasRecorded) {
    timer(true, false);
    recordToday(1799);
    readTracker();
    check();
    EXPECT_EQ(offered(), QStringLiteral("2026-03-02")) << "the day counts as offered";
    EXPECT_EQ(balloon(), nullptr);

    recordToday(1);
    Settings::remove(SettingsKey::dayEndOffered);
    check();
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message, QStringLiteral("Shall we log today's time? About 30m on this computer."));
}

TEST_F(DayEnd, TrackingOffInTheWorkspaceOffersNothing) {
    timer(false, false);
    recordToday(3600);
    readTracker();
    check();
    EXPECT_EQ(offered(), QStringLiteral("2026-03-02"));
    EXPECT_EQ(balloon(), nullptr);
}

// The day-end question stands until answered: a notification waits for it, and a chat the user opens while yvra
// comes on for it is the user's, with the question after it.
TEST_F(DayEnd, ANotificationWaitsForTheStandingQuestion) {
    readTracker();
    check();
    ASSERT_EQ(state().message, running);
    CorvaleNotification n;
    n.id = QStringLiteral("n-9");
    n.agentId = QStringLiteral("yvra");
    n.title = QStringLiteral("Timesheet");
    n.message = QStringLiteral("Approved by Mari");
    stage->showCorvaleNotification(n);
    scheduler.advance(2s);
    EXPECT_EQ(state().message, running);
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Stop it", "Keep it running"}));
    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Approved by Mari"));
}

TEST_F(DayEnd, AChatOpenedDuringItsHandOverStaysAndTheQuestionComesAfter) {
    readTracker();
    stage->dayEndCheck();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return stage->isHandOverRunning(); }));
    stage->openChat(true); // the chat hot key
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, StageViewController::greeting(CorvaleAgent::yvra));
    EXPECT_FALSE(state().inputHidden);
    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, running);
}

} // namespace
