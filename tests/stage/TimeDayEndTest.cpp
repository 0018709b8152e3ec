#include "TimeFixture.h"

using namespace timefix;

namespace {

class DayEnd : public StageTime {
protected:
    QString offered() const { return Settings::value(SettingsKey::dayEndOffered); }
    void at(int hour, int minute, QDate on = {}) {
        clock.setNow(QDateTime(on.isValid() ? on : day, QTime(hour, minute)));
    }
    // The check, its 1.5-second wait and yvra's arrival.
    void check() {
        stage->dayEndCheck();
        scheduler.advance(1500ms);
        scheduler.advance(2s);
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

} // namespace
