#include "TestHelpers.h"
#include "support/FakeClock.h"

#include "activity/ActivityRecorder.h"
#include "activity/DailyReport.h"
#include "activity/DailyReportScheduler.h"
#include "support/FakeServer.h"
#include "workspace/Settings.h"

#include "support/NextSignal.h"
#include <QCoroTask>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A report writer that finishes only when the test opens its gate.
struct FakeWriter {
    QList<QDate> days;
    QTimer gate;
    bool fail = false;

    FakeWriter() { gate.setSingleShot(true); }

    static QCoro::Task<DailyReport::Result> run(FakeWriter* writer, QDate day) {
        writer->days << day;
        const QPointer<QTimer> gate(&writer->gate);
        co_await nextSignal(&writer->gate, &QTimer::timeout);
        if (!gate || writer->fail) // gone with its test, or told to fail
            co_return std::unexpected(DailyReport::ReportError::noActivity());
        co_return DailyReport::Report{DailyReport::reportPath(day), QStringLiteral("done")};
    }
    void finish(bool failing = false) {
        fail = failing;
        gate.start(0);
        QCoreApplication::processEvents();
        FakeServer::waitUntil([&] { return !gate.isActive(); }, 1000);
        QCoreApplication::processEvents();
    }
};

void recordMinutes(QDate day, double seconds) {
    const QDateTime start(day, QTime(8, 0));
    ActivityRecorder::shared().append(
        {start, start.addMSecs(qint64(seconds * 1000)), QStringLiteral("Editor"), {}, {}});
}

class DailyReportSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetActivityState();
        QDir().mkpath(DailyReport::reportsFolderPath());
        scheduler.onStart = [this](QDate day, bool automatic) {
            events << QStringLiteral("start %1 %2").arg(day.toString(Qt::ISODate)).arg(automatic);
        };
        scheduler.onFinish = [this](QDate day, const DailyReport::Result& result, bool automatic) {
            events << QStringLiteral("finish %1 %2 %3")
                          .arg(day.toString(Qt::ISODate))
                          .arg(result ? "ok" : "failed")
                          .arg(automatic);
        };
    }
    void at(int hour, int minute) { clock.setNow(QDateTime(today, QTime(hour, minute))); }

    const QDate today{2026, 3, 3};
    const QDate yesterday{2026, 3, 2};
    FakeClock clock{QDateTime(QDate(2026, 3, 3), QTime(9, 0))};
    FakeWriter writer;
    DailyReportScheduler scheduler{clock, [this](QDate day) { return FakeWriter::run(&writer, day); }};
    QStringList events;
};

TEST_F(DailyReportSchedulerTest, YesterdayComesFirstAndNeedsFifteenMinutes) {
    recordMinutes(yesterday, 899);
    recordMinutes(today, 3600);
    scheduler.tick();
    EXPECT_TRUE(writer.days.isEmpty()); // before the report time, and yesterday is too short

    recordMinutes(yesterday, 1); // now exactly 900 seconds
    scheduler.tick();
    ASSERT_EQ(writer.days, QList<QDate>{yesterday});
    EXPECT_EQ(events, QStringList{"start 2026-03-02 1"});

    // After yesterday's run ends, today's is due at the next check once the report time has come.
    writeFile(DailyReport::reportPath(yesterday), "# done\n");
    writer.finish();
    EXPECT_EQ(events.last(), QStringLiteral("finish 2026-03-02 ok 1"));
    at(17, 29);
    scheduler.tick();
    EXPECT_EQ(writer.days.size(), 1);
    at(17, 30);
    scheduler.tick();
    EXPECT_EQ(writer.days, (QList<QDate>{yesterday, today}));
}

TEST_F(DailyReportSchedulerTest, AnExistingReportOrTheSettingStopsTheAutomaticRun) {
    recordMinutes(today, 3600);
    writeFile(DailyReport::reportPath(today), "# done\n");
    at(20, 0);
    scheduler.tick();
    EXPECT_TRUE(writer.days.isEmpty());

    QFile::remove(DailyReport::reportPath(today));
    Settings::setValue(SettingsKey::recordActivity, false);
    scheduler.tick();
    EXPECT_TRUE(writer.days.isEmpty());
    // By hand it is still written.
    scheduler.generate(today, false);
    EXPECT_EQ(events, QStringList{"start 2026-03-03 0"});
    writer.finish();
    EXPECT_EQ(events.last(), QStringLiteral("finish 2026-03-03 ok 0"));
}

TEST_F(DailyReportSchedulerTest, ARequestDuringARunIsDropped) {
    scheduler.generate(today, true);
    scheduler.generate(yesterday, false);
    scheduler.generate(today, false);
    EXPECT_EQ(writer.days.size(), 1);
    EXPECT_EQ(events.size(), 1);
    EXPECT_TRUE(scheduler.isGenerating());
    writer.finish();
    EXPECT_FALSE(scheduler.isGenerating());
    EXPECT_EQ(events.size(), 2);
}

TEST_F(DailyReportSchedulerTest, AFailurePausesAutomaticChecksForHalfAnHour) {
    recordMinutes(today, 3600);
    at(17, 31);
    scheduler.tick();
    writer.finish(true);
    EXPECT_EQ(events.last(), QStringLiteral("finish 2026-03-03 failed 1"));
    for (int minute = 32; minute <= 60; ++minute) {
        clock.setNow(QDateTime(today, QTime(17, 0)).addSecs(minute * 60));
        scheduler.tick();
    }
    EXPECT_EQ(writer.days.size(), 1);
    at(18, 1);
    scheduler.tick();
    EXPECT_EQ(writer.days.size(), 2);
    writer.finish(true);

    // A successful run by hand ends the pause at once.
    at(18, 5);
    scheduler.generate(today, false);
    writer.finish();
    EXPECT_FALSE(scheduler.lastFailure());
    scheduler.tick();
    EXPECT_EQ(writer.days.size(), 4);
}

TEST_F(DailyReportSchedulerTest, StartsOnce) {
    scheduler.start();
    scheduler.start();
    EXPECT_TRUE(scheduler.isStarted());
}

TEST(DailyReportSchedulerEndToEnd, WritesYesterdaysReportThroughTheModelServer) {
    resetActivityState();
    FakeServer server;
    Settings::setValue(SettingsKey::ollamaURL, server.baseUrl());
    server.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"llama3.2"}]})");
    server.onJson("POST", "/api/chat", 200, R"({"message":{"content":"A day of editing."}})");
    const QDate yesterday = QDate::currentDate().addDays(-1);
    recordMinutes(yesterday, 1200);
    DailyReportScheduler scheduler;
    std::optional<DailyReport::Result> finished;
    scheduler.onFinish = [&](QDate, const DailyReport::Result& result, bool) { finished = result; };
    scheduler.tick();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return finished.has_value(); }));
    ASSERT_TRUE(*finished);
    EXPECT_EQ((*finished)->headline, QStringLiteral("A day of editing."));
    EXPECT_TRUE(readAll(DailyReport::reportPath(yesterday)).contains("A day of editing.\n\n---\n"));
}

} // namespace
