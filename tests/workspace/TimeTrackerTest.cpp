#include "workspace/TimeTracker.h"
#include "WorkspaceFixture.h"
#include "support/FakeClock.h"
#include "support/RunningReplies.h"

#include <QTimer>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

struct Tracker : WorkspaceFixture {
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    TimeTracker tracker{clock};
    int changes = 0;
    int finished = 0; // refresh tasks that ended

    bool waitForFinished(int count) {
        return FakeServer::waitUntil([&] { return finished >= count; });
    }

    void SetUp() override {
        WorkspaceFixture::SetUp();
        QObject::connect(&tracker, &TimeTracker::changed, [this] { ++changes; });
        QObject::connect(&tracker, &TimeTracker::refreshFinished, [this] { ++finished; });
        server.onJson("GET", "/api/agents", 200, R"({"agents":[{"id":"dorak"},{"id":"yvra"}]})");
        server.onJson("GET", "/api/auth/me", 200, R"({"email":"a@b","roles":["admin"]})");
        server.onJson("GET", "/api/time/state", 200, state(true, R"({"id":"e1","started_at":"2026-03-02T08:00:00Z"})"));
        server.onJson("GET", "/api/time/recent", 200, R"({"entries":[{"id":"r1"},{"id":"r2"}]})");
    }

    // The server's clock runs 10 minutes ahead of the local one.
    static QByteArray state(bool enabled, const char* active = "null") {
        return QByteArray(R"({"server_now":"2026-03-02T09:10:00Z","review":[],"enabled":)") +
               (enabled ? "true" : "false") + R"(,"active":)" + active + "}";
    }

    // One refresh, run to its end.
    void refresh() {
        const int before = finished;
        tracker.refresh();
        ASSERT_TRUE(waitForFinished(before + 1));
    }
};

TEST_F(Tracker, MirrorsTheWorkspaceAndMeasuresAgainstTheServerClock) {
    int otherListener = 0;
    QObject::connect(&tracker, &TimeTracker::changed, [&] { ++otherListener; });
    refresh();
    ASSERT_TRUE(tracker.state());
    EXPECT_TRUE(tracker.isRunning());
    EXPECT_EQ(tracker.recent().size(), 2);
    EXPECT_EQ(tracker.enabledAgents(), (QSet<QString>{"dorak", "yvra"}));
    EXPECT_FALSE(tracker.isAgentEnabled("temsa"));
    EXPECT_TRUE(tracker.isAdministrator());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(otherListener, 1) << "every listener is told";
    // Local 09:00 plus a 600-second skew, against a start at 08:00.
    EXPECT_EQ(tracker.elapsed(), QString("1:10"));
    clock.advance(30min);
    EXPECT_EQ(tracker.elapsed(), QString("1:40"));

    tracker.displayTick();
    EXPECT_EQ(changes, 2) << "the display tick redraws a running timer";
    EXPECT_EQ(calls().size(), 4) << "the tick never asks the workspace";
}

TEST_F(Tracker, ElapsedNeedsAStartAndNeverGoesBelowZero) {
    replace("GET", "/api/time/state", 200, state(true, R"({"id":"e1","started_at":"2026-03-02T12:00:00Z"})"));
    refresh();
    EXPECT_EQ(tracker.elapsed(), QString("0:00"));
    replace("GET", "/api/time/state", 200, state(true, R"({"id":"e1"})"));
    refresh();
    EXPECT_TRUE(tracker.isRunning());
    EXPECT_FALSE(tracker.elapsed());
    replace("GET", "/api/time/state", 200, state(true));
    refresh();
    EXPECT_FALSE(tracker.elapsed());
    const int before = changes;
    tracker.displayTick();
    EXPECT_EQ(changes, before) << "no running timer, no redraw";
}

TEST_F(Tracker, UnconfiguredRefreshClearsStateOnceAndSendsNothing) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    tracker.refresh();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(server.requests().isEmpty());

    qputenv("CORVALE_DESKTOP_KEY", "desk-key");
    refresh();
    ASSERT_TRUE(tracker.state());
    EXPECT_EQ(changes, 1);

    qunsetenv("CORVALE_DESKTOP_KEY");
    server.clearRequests();
    tracker.refresh();
    tracker.refresh();
    EXPECT_FALSE(tracker.state());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(tracker.recent().size(), 2) << "recent entries and personas survive";
    EXPECT_TRUE(tracker.enabledAgents());
}

TEST_F(Tracker, PersonasAndAdministratorAreReReadOnlyAfterHalfAnHour) {
    refresh();
    EXPECT_EQ(server.count("GET", "/api/agents"), 1);
    EXPECT_EQ(server.count("GET", "/api/auth/me"), 1);
    clock.advance(1800s);
    refresh();
    EXPECT_EQ(server.count("GET", "/api/agents"), 1) << "exactly 1,800 seconds is not enough";
    clock.advance(1s);
    replace("GET", "/api/auth/me", 500, "{}");
    refresh();
    EXPECT_EQ(server.count("GET", "/api/agents"), 2);
    EXPECT_FALSE(tracker.isAdministrator()) << "a failed administrator read means no administrator";
    EXPECT_EQ(server.count("GET", "/api/time/state"), 3);
}

TEST_F(Tracker, AFailedPersonaReadIsRetriedAtTheNextPoll) {
    replace("GET", "/api/agents", 503, "{}");
    refresh();
    EXPECT_FALSE(tracker.enabledAgents());
    EXPECT_TRUE(tracker.isAgentEnabled("yvra")) << "unknown personas count as enabled";
    EXPECT_EQ(server.count("GET", "/api/auth/me"), 0) << "no administrator question after a failed persona read";
    EXPECT_TRUE(tracker.state()) << "the timer is still read";

    replace("GET", "/api/agents", 200, R"({"agents":[{"id":"temsa"}]})");
    clock.advance(TimeTracker::pollInterval);
    refresh();
    EXPECT_EQ(tracker.enabledAgents(), QSet<QString>{"temsa"});
}

TEST_F(Tracker, FailuresKeepWhatWasKnown) {
    refresh();
    const int before = changes;
    replace("GET", "/api/time/state", 500, "{}");
    refresh();
    EXPECT_TRUE(tracker.isRunning()) << "a failed timer read leaves the state";
    EXPECT_EQ(changes, before) << "and tells no one";
    EXPECT_EQ(server.count("GET", "/api/time/recent"), 1);

    replace("GET", "/api/time/state", 200, state(true));
    replace("GET", "/api/time/recent", 500, "{}");
    refresh();
    EXPECT_FALSE(tracker.isRunning());
    EXPECT_EQ(tracker.recent().size(), 2);
    EXPECT_EQ(changes, before + 1);

    replace("GET", "/api/time/state", 200, state(false));
    refresh();
    EXPECT_FALSE(tracker.isTrackingEnabled());
    EXPECT_EQ(server.count("GET", "/api/time/recent"), 2) << "tracking off: the recent list is not re-read";
    EXPECT_EQ(tracker.recent().size(), 2);
    EXPECT_EQ(changes, before + 2);
}

TEST_F(Tracker, ForgetDropsEverythingAndAStaleRefreshNeverWrites) {
    refresh();
    ASSERT_TRUE(tracker.isAdministrator());
    clock.advance(1h);

    const int before = finished;
    server.clearRequests();
    tracker.refresh(); // for the old workspace, now waiting for its persona read
    replace("GET", "/api/agents", 200, R"({"agents":[{"id":"rulo"}]})");
    replace("GET", "/api/auth/me", 200, R"({"email":"a@b","roles":["member"]})");
    replace("GET", "/api/time/state", 200, state(true));
    qunsetenv("CORVALE_DESKTOP_KEY");
    tracker.forgetWorkspace(); // unconfigured now: its own refresh sends nothing
    EXPECT_FALSE(tracker.state());
    EXPECT_FALSE(tracker.enabledAgents());
    EXPECT_FALSE(tracker.isAdministrator());
    EXPECT_TRUE(tracker.recent().isEmpty());

    ASSERT_TRUE(waitForFinished(before + 1));
    EXPECT_FALSE(tracker.enabledAgents()) << "the old workspace's answer is dropped";
    EXPECT_FALSE(tracker.state());
    EXPECT_EQ(server.count("GET", "/api/time/state"), 0) << "the stale refresh stops at once";
    EXPECT_EQ(changes, 1) << "forgetting tells no one";

    qputenv("CORVALE_DESKTOP_KEY", "desk-key");
    refresh();
    EXPECT_EQ(tracker.enabledAgents(), QSet<QString>{"rulo"});
    EXPECT_FALSE(tracker.isRunning());
}

// A tracker that goes away takes its refresh along, at whichever read it waits.
TEST_F(Tracker, ATrackerGoneAbortsItsRefresh) {
    for (const char* path : {"/api/agents", "/api/auth/me", "/api/time/state", "/api/time/recent"}) {
        CannedReply silent;
        silent.hang = true;
        server.onHandler("GET", QString::fromLatin1(path), [=](const RecordedRequest&) { return silent; });
        const int running = runningReplies();
        const int before = server.count("GET", QString::fromLatin1(path));
        auto gone = std::make_unique<TimeTracker>(clock);
        gone->refresh();
        ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", QString::fromLatin1(path)) > before; }))
            << path;
        gone.reset();
        EXPECT_EQ(runningReplies(), running) << path;
        SetUp(); // every read answers again
    }
}

TEST_F(Tracker, StopSendsTheActiveIdAndRefreshesOnlyOnSuccess) {
    auto stopped = QCoro::waitFor(tracker.stop());
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(*stopped);
    EXPECT_TRUE(calls().isEmpty()) << "no running timer, no request";

    replace("GET", "/api/time/state", 200, state(true, R"({"id":"e/1","started_at":"2026-03-02T08:00:00Z"})"));
    refresh();
    replace("POST", "/api/time/entries/e%2F1/stop", 500, R"({"detail":"Locked"})");
    stopped = QCoro::waitFor(tracker.stop());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, "Corvale: Locked");
    EXPECT_TRUE(tracker.isRunning());
    EXPECT_EQ(server.count("GET", "/api/time/state"), 1);

    replace("POST", "/api/time/entries/e%2F1/stop", 200, R"({"id":"e/1","duration_seconds":3600})");
    replace("GET", "/api/time/state", 200, state(true));
    const int before = finished;
    stopped = QCoro::waitFor(tracker.stop());
    ASSERT_TRUE(stopped && *stopped);
    EXPECT_EQ((*stopped)->durationSeconds, 3600);
    ASSERT_TRUE(waitForFinished(before + 1));
    EXPECT_FALSE(tracker.isRunning()) << "the stop refreshed the mirror";
}

TEST_F(Tracker, StartsOnce) {
    tracker.start();
    tracker.start();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(tracker.isStarted());
    EXPECT_EQ(server.count("GET", "/api/time/state"), 1);
    EXPECT_EQ(tracker.findChildren<QTimer*>().size(), 2);
}

TEST(TimeTrackerClock, FormatsHoursAndMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const auto& c : {Case{0, "0:00"}, Case{59, "0:00"}, Case{60, "0:01"}, Case{3599.9, "0:59"}, Case{3725, "1:02"},
                          Case{36000, "10:00"}, Case{86400, "24:00"}, Case{-5, "0:00"}, Case{std::nan(""), "0:00"},
                          Case{std::numeric_limits<double>::infinity(), "0:00"},
                          Case{-std::numeric_limits<double>::infinity(), "0:00"}})
        EXPECT_EQ(TimeTracker::clock(c.seconds).toStdString(), c.text) << c.seconds;
    EXPECT_TRUE(TimeTracker::clock(1e300).endsWith(":00")) << "huge values stay in range";
}

} // namespace
