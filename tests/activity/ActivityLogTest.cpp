#include "TestHelpers.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/FakeIdleTime.h"

#include "activity/ActivityRecorder.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>
#include <vector>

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
        LineCase{"TrailingGarbage", "{" TIMES ",\"app\":\"x\"}x", std::nullopt},
        LineCase{"LetterInTheYear",
                 "{\"start\":\"2O25-03-04T07:15:09Z\",\"end\":\"2025-03-04T08:15:09Z\",\"app\":\"x\"}", std::nullopt},
        // As the JSON reader has it: a byte order mark opening a plain string goes, in one with escapes it is text.
        LineCase{"ByteOrderMarks", "{" TIMES ",\"app\":\"\xEF\xBB\xBFx\",\"title\":\"\xEF\xBB\xBF\\n\xEF\xBB\xBFt\"}",
                 QStringLiteral("x"), QStringLiteral("\uFEFF\n\uFEFFt")},
        LineCase{"KeyNotUtf8", "{" TIMES ",\"app\":\"x\",\"\xC3\":\"y\"}", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
#undef TIMES

} // namespace

namespace {

// Lines near the ones the log writes, with the pieces that readers tend to disagree on.
QByteArray randomLine(std::mt19937& random) {
    static const std::vector<QByteArray> pieces{
        "a",    "Terminal", " ",       "\xC3\xA9",       "\xEF\xBB\xBF",     "\\uFEFF",      "\\n",     "\\\\",
        "\\\"", "\\/",      "\\u00e9", "\\ud83d\\ude00", "\\ud800",          "\\udc00x",     "\\u0000", "\t",
        "\x01", "\xC3",     "\xFF",    "\xED\xA0\x80",   "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xC2\x85"};
    static const std::vector<QByteArray> dates{
        "2025-03-04T07:15:09Z",     "2O25-03-04T07:15:09Z",      "2025-13-04T07:15:09Z",       "2025-03-04T24:00:00Z",
        "2025-03-04T07:15:09.250Z", "2025-03-04T09:15:09+02:00", "\\u0032025-03-04T07:15:09Z", "0000-01-01T00:00:00Z"};
    static const std::vector<QByteArray> keys{"start",
                                              "end",
                                              "app",
                                              "bundleID",
                                              "title",
                                              "extra",
                                              "st\\u0061rt",
                                              "\xEF\xBB\xBF"
                                              "app",
                                              "a\xC3",
                                              "\xFF",
                                              "ti\x01tle",
                                              "\xC3\xA9"};
    const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    const auto text = [&] {
        QByteArray out;
        for (int n = random() % 5; n > 0; --n)
            out += pick(pieces);
        return out;
    };
    QByteArray line = "{";
    const QByteArray head[] = {"start", "end", "app"};
    const int members = 3 + random() % 4;
    for (int i = 0; i < members; ++i) {
        if (i)
            line += random() % 8 ? "," : " , ";
        const QByteArray key = i < 3 && random() % 16 ? head[i] : pick(keys);
        line += '"' + key + "\":";
        switch (random() % 16) {
        case 0:
            line += "null";
            break;
        case 1:
            line += "3";
            break;
        default:
            line += '"' + (key == "start" || key == "end" ? pick(dates) : text()) + '"';
        }
    }
    line += '}';
    // Now and then one byte goes, changes or comes in.
    if (random() % 8 == 0) {
        const qsizetype at = random() % line.size();
        switch (random() % 3) {
        case 0:
            line.remove(at, 1);
            break;
        case 1:
            line[at] = char(random() % 256);
            break;
        default:
            line.insert(at, char(random() % 256));
        }
    }
    return line;
}

std::string describe(const std::optional<ActivitySpan>& span) {
    if (!span)
        return "no record";
    const auto units = [](const std::optional<QString>& text) {
        if (!text)
            return std::string("none");
        std::string out;
        for (const QChar c : *text)
            out += QString::asprintf("%04x ", c.unicode()).toStdString();
        return out;
    };
    return span->start.toString(Qt::ISODateWithMs).toStdString() + " " +
           span->end.toString(Qt::ISODateWithMs).toStdString() + " app " + units(span->app) + " bundle " +
           units(span->bundleID) + " title " + units(span->title);
}

TEST(ActivityLogReaders, TheFastReaderAgreesWithTheJsonReader) {
    std::mt19937 random(20250304);
    int records = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray line = randomLine(random);
        const auto fast = ActivitySpan::fromJson(line);
        const auto general = ActivitySpan::fromJsonDocument(line);
        ASSERT_EQ(describe(fast), describe(general)) << line.toStdString();
        records += fast.has_value();
    }
    // Enough of them are records for the values to be compared, not only the refusals.
    EXPECT_GT(records, 1000);
}

} // namespace
