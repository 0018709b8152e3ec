#include "TestHelpers.h"

#include "activity/ActivityRecorder.h"
#include "platform/Clock.h"
#include "platform/FrontmostApp.h"
#include "platform/IdleTime.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override { resetActivityState(); }
    FakeClock clock;
    FakeFrontmostApp front;
    FakeIdleTime idle;
    ActivityRecorder recorder{clock, front, idle};
};

TEST_F(ActivityLogTest, LinesAreCompactJsonInTheFixedKeyOrder) {
    const ActivitySpan full{utc("2025-03-04T07:15:09.750Z"), utc("2025-03-04T07:17:10.020Z"),
                            QStringLiteral("Editor \"Pro\" / é"), QStringLiteral("org.example.editor"),
                            QStringLiteral("a\u2028b\u2029c\u0085d\ne")};
    const ActivitySpan bare{utc("2025-03-04T07:20:00Z"), utc("2025-03-04T07:21:00Z"), QStringLiteral("Terminal"),
                            std::nullopt, std::nullopt};
    recorder.append(full);
    recorder.append(bare);
    const QDate day = full.start.toLocalTime().date();
    EXPECT_EQ(
        readAll(ActivityRecorder::filePath(day)),
        QByteArray("{\"start\":\"2025-03-04T07:15:09Z\",\"end\":\"2025-03-04T07:17:10Z\",\"app\":\"Editor "
                   "\\\"Pro\\\" / \xC3\xA9\",\"bundleID\":\"org.example.editor\",\"title\":\"a\\u2028b\\u2029c"
                   "\\u0085d\\ne\"}\n"
                   "{\"start\":\"2025-03-04T07:20:00Z\",\"end\":\"2025-03-04T07:21:00Z\",\"app\":\"Terminal\"}\n"));
    EXPECT_TRUE(ActivityRecorder::filePath(day).endsWith(QStringLiteral("/Onyra Corvale Agents/Activity/") +
                                                         day.toString(Qt::ISODate) + QStringLiteral(".jsonl")));

    // Read back whole: the title's line separators stay inside its record.
    const auto spans = recorder.spans(day);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].title, full.title);
    EXPECT_EQ(spans[0].app, full.app);
    EXPECT_EQ(spans[1].bundleID, std::nullopt);
}

TEST_F(ActivityLogTest, ATornOrBrokenLineCostsOnlyItself) {
    const QDate day(2025, 3, 4);
    const QString file = ActivityRecorder::filePath(day);
    const auto start = QDateTime(day, QTime(9, 0));
    const ActivitySpan first{start, start.addSecs(60), QStringLiteral("One"), std::nullopt, std::nullopt};
    const ActivitySpan raw2028{start.addSecs(60), start.addSecs(90), QStringLiteral("Two"), std::nullopt,
                               QStringLiteral("x\u2028y")};
    QByteArray content = first.toJsonLine() + "\r\n\n   \n" + "not json\n" +
                         "{\"start\":\"2025-03-04T08:00:00Z\",\"app\":\"NoEnd\"}\n" + "{\"app\":\"\xFF\xFE\"}\n" +
                         // an older writer's raw U+2028 inside a title
                         raw2028.toJsonLine().replace("\\u2028", "\xE2\x80\xA8") + "\n" +
                         "{\"start\":\"2025-03-04T08:00:00Z\",\"end\":\"2025-03-04T08:0";
    writeFile(file, content);

    // The next line starts on a line of its own, not glued to the torn one.
    const ActivitySpan third{start.addSecs(120), start.addSecs(180), QStringLiteral("Three"), std::nullopt,
                             std::nullopt};
    recorder.append(third);
    EXPECT_TRUE(readAll(file).endsWith("08:0\n" + third.toJsonLine() + "\n"));

    const auto spans = recorder.spans(day);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(spans[0].app, QStringLiteral("One"));
    EXPECT_EQ(spans[1].title, QStringLiteral("x\u2028y"));
    EXPECT_EQ(spans[2].app, QStringLiteral("Three"));
}

TEST_F(ActivityLogTest, EveryLineBreakPartsRecords) {
    const QDate day(2025, 3, 4);
    const auto start = QDateTime(day, QTime(9, 0));
    QList<QByteArray> lines;
    for (int i = 0; i < 7; ++i)
        lines
            << ActivitySpan{start.addSecs(60 * i), start.addSecs(60 * i + 30), QString::number(i), {}, {}}.toJsonLine();
    writeFile(ActivityRecorder::filePath(day), lines[0] + "\r" + lines[1] + "\v" + lines[2] + "\f" + lines[3] +
                                                   "\xC2\x85" + lines[4] + "\xE2\x80\xA8" + lines[5] +
                                                   "\xE2\x80\xA9\r" + lines[6]);
    QStringList apps;
    for (const ActivitySpan& s : recorder.spans(day))
        apps << s.app;
    EXPECT_EQ(apps, QStringList({"0", "1", "2", "3", "4", "5", "6"}));
}

TEST_F(ActivityLogTest, AwayRecordsAreNotReadBack) {
    const QDate day(2025, 3, 4);
    const auto start = QDateTime(day, QTime(9, 0));
    recorder.append({start, start.addSecs(30), QStringLiteral("Login"), QStringLiteral("com.apple.loginwindow"), {}});
    recorder.append({start, start.addSecs(30), QStringLiteral("Editor"), {}, {}});
    const auto spans = recorder.spans(day);
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].app, QStringLiteral("Editor"));
}

TEST_F(ActivityLogTest, AnUnopenableExistingLogIsLeftAlone) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    const QDate day(2025, 3, 4);
    const QString file = ActivityRecorder::filePath(day);
    writeFile(file, "kept\n");
    QFile::setPermissions(file, QFile::ReadOwner);
    const auto start = QDateTime(day, QTime(9, 0));
    recorder.append({start, start.addSecs(30), QStringLiteral("Editor"), {}, {}});
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(file), QByteArray("kept\n"));
}

} // namespace

namespace {

struct LineCase {
    const char* name;
    QByteArray line;
    std::optional<QString> app; // nothing: the line is not a record
    std::optional<QString> title = std::nullopt;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ActivityLogLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ActivityLogLine, Reads) {
    const auto& c = GetParam();
    const auto span = ActivitySpan::fromJson(c.line);
    ASSERT_EQ(span.has_value(), c.app.has_value());
    if (span) {
        EXPECT_EQ(span->app, *c.app);
        EXPECT_EQ(span->title, c.title);
        EXPECT_EQ(span->start, QDateTime(QDate(2025, 3, 4), QTime(7, 15, 9), Qt::UTC));
    }
}

#define TIMES "\"start\":\"2025-03-04T07:15:09Z\",\"end\":\"2025-03-04T07:16:09Z\""
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivityLogLine,
    ::testing::Values(
        LineCase{"EscapedSlashAndPair", "{" TIMES ",\"app\":\"a\\/b\",\"title\":\"\\ud83d\\ude00 \\\"q\\\" \\\\\"}",
                 QStringLiteral("a/b"), QStringLiteral("\U0001F600 \"q\" \\")},
        LineCase{"KeysInAnyOrderWithBlanks", " { \"app\" : \"x\" , \"title\":\"t\", " TIMES " } ", QStringLiteral("x"),
                 QStringLiteral("t")},
        LineCase{"NullOptionalField", "{" TIMES ",\"app\":\"x\",\"bundleID\":null}", QStringLiteral("x")},
        LineCase{"UnknownKeysIgnored", "{" TIMES ",\"app\":\"x\",\"extra\":[1,2]}", QStringLiteral("x")},
        LineCase{"FractionalSecondsAccepted",
                 "{\"start\":\"2025-03-04T07:15:09.000Z\",\"end\":\"2025-03-04T09:16:09+02:00\",\"app\":\"x\"}",
                 QStringLiteral("x")},
        LineCase{"AppNotAString", "{" TIMES ",\"app\":3}", std::nullopt},
        LineCase{"MissingApp", "{" TIMES "}", std::nullopt},
        // Readers are lenient where the meaning is plain: such a record is kept.
        LineCase{"RawControlCharacter", "{" TIMES ",\"app\":\"a\tb\"}", QStringLiteral("a\tb")},
        LineCase{"InvalidUtf8", "{" TIMES ",\"app\":\"a\xC3\"}", std::nullopt},
        LineCase{"NotADate", "{\"start\":\"yesterday\",\"end\":\"2025-03-04T07:16:09Z\",\"app\":\"x\"}", std::nullopt},
        LineCase{"TrailingGarbage", "{" TIMES ",\"app\":\"x\"}x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
#undef TIMES

} // namespace
