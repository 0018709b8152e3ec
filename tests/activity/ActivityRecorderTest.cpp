#include "TestHelpers.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/FakeIdleTime.h"

#include "activity/ActivityRecorder.h"
#include "platform/FrontmostApp.h"
#include "platform/SessionEvents.h"
#include "workspace/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

FrontmostAppInfo appA() {
    return {QStringLiteral("Editor"), QStringLiteral("org.example.editor"), 1001, QStringLiteral("Plan")};
}
FrontmostAppInfo appB() {
    return {QStringLiteral("Browser"), QStringLiteral("org.example.browser"), 1002, QStringLiteral("News")};
}
FrontmostAppInfo ownApp() {
    return {
        QStringLiteral("Onyra Corvale Agents"), QStringLiteral("onyra"), QCoreApplication::applicationPid(), {}, true};
}
FrontmostAppInfo awayApp() { return {QStringLiteral("Login"), QStringLiteral("com.apple.loginwindow"), 7, {}}; }

// One sample: move the clock, set what is in front and the idle seconds, then sample.
struct Step {
    int advanceSeconds;
    std::optional<FrontmostAppInfo> app;
    double idle = 0;
    bool record = true;
};

// A span as offsets in seconds from the case's start.
struct Expected {
    QString app;
    int start;
    int end;
};

struct SamplingCase {
    const char* name;
    QDateTime begin;
    std::vector<Step> steps;
    std::vector<Expected> written;
    std::optional<Expected> open;
};

std::vector<Step> repeat(int from, int to, int every, const FrontmostAppInfo& app) {
    std::vector<Step> out;
    for (int t = from; t <= to; t += every)
        out.push_back({every, app});
    return out;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const QDateTime nine = local(2026, 3, 2, 9, 0);

const SamplingCase samplingCases[] = {
    {"GrowsWhileNothingChanges", nine, {{0, appA()}, {20, appA()}, {20, appA()}}, {}, Expected{"Editor", 0, 40}},
    {"SplitsExactly120SecondsAfterStart",
     nine,
     join({{{0, appA()}}, repeat(20, 120, 20, appA())}),
     {{"Editor", 0, 120}},
     Expected{"Editor", 120, 120}},
    {"ChangeOfAppClosesTheSpan",
     nine,
     {{0, appA()}, {20, appA()}, {20, appB()}},
     {{"Editor", 0, 40}},
     Expected{"Browser", 40, 40}},
    {"Idle300IsStillUse", nine, {{0, appA()}, {20, appA(), 300}}, {}, Expected{"Editor", 0, 20}},
    {"Idle301ClosesAtTheLastInputAndOpensNothing",
     nine,
     join({{{0, appA()}}, repeat(20, 400, 20, ownApp()), {{20, appA(), 301}, {20, appA(), 321}}}),
     {{"Editor", 0, 119}},
     std::nullopt},
    {"AwayApplicationClosesTheSpan",
     nine,
     {{0, appA()}, {20, appA()}, {20, awayApp()}, {20, awayApp()}},
     {{"Editor", 0, 40}},
     std::nullopt},
    {"NoFrontmostApplicationChangesNothing",
     nine,
     {{0, appA()}, {20, appA()}, {20, std::nullopt}},
     {},
     Expected{"Editor", 0, 20}},
    {"OwnWindowGrowsThePreviousSpanPast120Seconds",
     nine,
     join({{{0, appA()}}, repeat(20, 200, 20, ownApp())}),
     {},
     Expected{"Editor", 0, 200}},
    {"OwnWindowWithoutOpenSpanDoesNothing", nine, {{0, ownApp()}, {20, ownApp()}}, {}, std::nullopt},
    {"RecordingSwitchedOffClosesTheSpan",
     nine,
     {{0, appA()}, {20, appA()}, {20, appA(), 0, false}, {20, appA(), 0, false}},
     {{"Editor", 0, 40}},
     std::nullopt},
    {"GapInSamplingIsNotCountedAsUse",
     nine,
     {{0, appA()}, {20, appA()}, {600, appA()}},
     {{"Editor", 0, 20}},
     Expected{"Editor", 620, 620}},
    {"GapWithOwnWindowIsNotCountedEither",
     nine,
     {{0, appA()}, {20, ownApp()}, {3600, ownApp()}},
     {{"Editor", 0, 20}},
     std::nullopt},
    {"MidnightStartsANewDay",
     local(2026, 3, 2, 23, 59, 30),
     {{0, appA()}, {20, appA()}, {20, appA()}},
     {{"Editor", 0, 40}},
     Expected{"Editor", 40, 40}},
};

void PrintTo(const SamplingCase& c, std::ostream* os) { *os << c.name; }

class ActivitySampling : public ::testing::TestWithParam<SamplingCase> {
protected:
    void SetUp() override { resetActivityState(); }
};

QList<ActivitySpan> allWritten() {
    QList<ActivitySpan> out;
    QDir dir(ActivityRecorder::folderPath());
    for (const QString& name : dir.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name)) {
        for (const QByteArray& line : readAll(dir.filePath(name)).split('\n'))
            if (auto span = ActivitySpan::fromJson(line))
                out.append(*span);
    }
    return out;
}

TEST_P(ActivitySampling, Rule) {
    const SamplingCase& c = GetParam();
    FakeClock clock(c.begin);
    FakeFrontmostApp front;
    FakeIdleTime idle;
    ActivityRecorder recorder(clock, front, idle);
    for (const Step& step : c.steps) {
        clock.advance(std::chrono::seconds(step.advanceSeconds));
        front.app = step.app;
        idle.seconds = step.idle;
        Settings::setValue(SettingsKey::recordActivity, step.record);
        recorder.sample();
    }
    const QList<ActivitySpan> written = allWritten();
    ASSERT_EQ(written.size(), qsizetype(c.written.size()));
    for (size_t i = 0; i < c.written.size(); ++i) {
        EXPECT_EQ(written[i].app, c.written[i].app);
        EXPECT_EQ(c.begin.secsTo(written[i].start), c.written[i].start);
        EXPECT_EQ(c.begin.secsTo(written[i].end), c.written[i].end);
        // Each stretch lives in the file of the day it started on.
        EXPECT_TRUE(readAll(ActivityRecorder::filePath(written[i].start.toLocalTime().date()))
                        .contains(written[i].toJsonLine()));
    }
    ASSERT_EQ(recorder.current().has_value(), c.open.has_value());
    if (c.open) {
        EXPECT_EQ(recorder.current()->app, c.open->app);
        EXPECT_EQ(c.begin.secsTo(recorder.current()->start), c.open->start);
        EXPECT_EQ(c.begin.secsTo(recorder.current()->end), c.open->end);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ActivitySampling, ::testing::ValuesIn(samplingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ActivityRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { resetActivityState(); }
    FakeClock clock{nine};
    FakeFrontmostApp front;
    FakeIdleTime idle;
};

TEST_F(ActivityRecorderTest, TheLogAndItsFoldersAreTheUsersAlone) {
    // The log holds window titles; made under the usual umask, it must still be unreadable to others.
    QDir(AppIdentity::supportPath()).removeRecursively();
    const mode_t previous = ::umask(022);
    ActivityRecorder recorder(clock, front, idle);
    recorder.start();
    front.app = appA();
    recorder.sample();
    clock.advance(std::chrono::seconds(5));
    recorder.closeCurrent(clock.now());
    ::umask(previous);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString log = ActivityRecorder::filePath(clock.now().date());
    ASSERT_TRUE(QFile::exists(log));
    EXPECT_EQ(QFile::permissions(log) & others, QFileDevice::Permissions{});
    for (const QString& folder : {AppIdentity::supportPath(), ActivityRecorder::folderPath()})
        EXPECT_EQ(QFile::permissions(folder) & others, QFileDevice::Permissions{}) << folder.toStdString();
}

TEST_F(ActivityRecorderTest, ClosingKeepsOnlyStretchesOfAtLeastOneSecond) {
    ActivityRecorder recorder(clock, front, idle);
    front.app = appA();
    recorder.sample();
    clock.advance(std::chrono::milliseconds(900));
    recorder.closeCurrent(clock.now());
    EXPECT_TRUE(allWritten().isEmpty());

    recorder.sample();
    clock.advance(std::chrono::milliseconds(1000));
    recorder.closeCurrent(clock.now());
    EXPECT_EQ(allWritten().size(), 1);

    // A time in the future ends the stretch now; one before its start drops it.
    recorder.sample();
    clock.advance(std::chrono::seconds(5));
    recorder.closeCurrent(clock.now().addSecs(3600));
    ASSERT_EQ(allWritten().size(), 2);
    EXPECT_EQ(allWritten().last().end, clock.now().addMSecs(-clock.now().time().msec()));
    recorder.sample();
    clock.advance(std::chrono::seconds(5));
    recorder.closeCurrent(clock.now().addSecs(-60));
    EXPECT_EQ(allWritten().size(), 2);
    EXPECT_FALSE(recorder.current());
}

TEST_F(ActivityRecorderTest, WindowTitlesAreTrimmedCutAndOnlyKeptWhenAsked) {
    ActivityRecorder recorder(clock, front, idle);
    auto app = appA();
    app.windowTitle = QStringLiteral("  Plan  ");
    front.app = app;
    recorder.sample();
    EXPECT_FALSE(recorder.current()->title);

    Settings::setValue(SettingsKey::recordWindowTitles, true);
    clock.advance(std::chrono::seconds(20));
    recorder.sample(); // a title now: another stretch
    EXPECT_EQ(recorder.current()->title, QStringLiteral("Plan"));
    EXPECT_EQ(allWritten().size(), 1);
    EXPECT_FALSE(allWritten().first().toJsonLine().contains("title"));

    app.windowTitle = QStringLiteral("   ");
    front.app = app;
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    EXPECT_FALSE(recorder.current()->title);

    // 250 user-perceived characters, each two code units: the first 200 are kept whole.
    QString long250;
    for (int i = 0; i < 250; ++i)
        long250 += QStringLiteral("e\u0301");
    app.windowTitle = long250;
    front.app = app;
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    EXPECT_EQ(recorder.current()->title, long250.left(400));
}

TEST_F(ActivityRecorderTest, LockedScreenAndSleepCloseTheSpanUntilUnlocked) {
    SessionEvents events;
    ActivityRecorder recorder(clock, front, idle, &events);
    front.app = appA();
    recorder.sample();
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    events.sessionLocked();
    EXPECT_FALSE(recorder.current());
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    EXPECT_FALSE(recorder.current());
    events.sessionUnlocked();
    recorder.sample();
    ASSERT_TRUE(recorder.current());
    clock.advance(std::chrono::seconds(20));
    events.prepareForSleep(true);
    EXPECT_FALSE(recorder.current());
    EXPECT_EQ(allWritten().size(), 2);
}

TEST_F(ActivityRecorderTest, WithoutSightOfOtherAppsNothingIsRecordedAndTheLimitIsSaid) {
    front.visible = false;
    front.app.reset();
    ActivityRecorder recorder(clock, front, idle);
    recorder.sample();
    EXPECT_FALSE(recorder.current());
    EXPECT_FALSE(recorder.canSeeApps());
    EXPECT_TRUE(recorder.limitationText().contains(QStringLiteral("Wayland")));
    front.visible = true;
    EXPECT_TRUE(recorder.limitationText().isEmpty());
}

TEST_F(ActivityRecorderTest, ReadingADayAddsTheOpenSpanOfThatDayOnly) {
    ActivityRecorder recorder(clock, front, idle);
    EXPECT_TRUE(recorder.spans(clock.now().date()).isEmpty());
    front.app = appA();
    recorder.sample();
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    front.app = appB();
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    const auto today = recorder.spans(clock.now().date());
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(today[0].app, QStringLiteral("Editor"));
    EXPECT_EQ(today[1], *recorder.current());
    EXPECT_TRUE(recorder.spans(clock.now().date().addDays(-1)).isEmpty());
}

TEST_F(ActivityRecorderTest, RetentionKeepsTodayAndThe29DaysBefore) {
    const QString folder = ActivityRecorder::folderPath();
    for (const char* name : {"2025-01-01.jsonl", "2025-01-02.jsonl", "2024-12-15.jsonl", "2025-01-01.txt",
                             "notes.jsonl", "2025-01-31.jsonl"})
        writeFile(folder + u'/' + QLatin1String(name), "x\n");
    clock.setNow(local(2025, 1, 31, 10, 0));
    ActivityRecorder recorder(clock, front, idle);
    recorder.start();
    const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"2025-01-01.txt", "2025-01-02.jsonl", "2025-01-31.jsonl", "notes.jsonl"}));

    // The app runs for weeks: the next day's first sample removes the next old log.
    clock.advance(std::chrono::hours(24));
    recorder.sample();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/2025-01-02.jsonl")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/2025-01-31.jsonl")));
}

} // namespace
