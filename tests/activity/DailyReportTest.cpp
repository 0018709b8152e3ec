#include "TestHelpers.h"
#include "support/FakeClock.h"

#include "activity/ActivityRecorder.h"
#include "activity/DailyReport.h"
#include "support/FakeServer.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QDate monday(2026, 3, 2);

ActivitySpan span(const char* app, QTime from, int seconds, std::optional<QString> title = std::nullopt) {
    const QDateTime start(monday, from);
    return {start, start.addSecs(seconds), QString::fromUtf8(app), std::nullopt, std::move(title)};
}

// A small day: three apps, titles on one of them, a short visit and a stretch of no length.
QList<ActivitySpan> smallDay() {
    return {span("Editor", QTime(9, 0), 1800, QStringLiteral("Plan")),
            span("Editor", QTime(9, 30), 120, QStringLiteral("Notes")),
            span("Editor", QTime(9, 32), 119, QStringLiteral("Scratch")),
            span("Browser", QTime(9, 58), 1200),
            span("Chat", QTime(10, 20), 59),
            span("Ghost", QTime(11, 0), 0)};
}

QByteArray golden(const char* name) {
    return readAll(QStringLiteral(CORVALE_TEST_SOURCE_DIR "/activity/golden/") + QLatin1String(name));
}

TEST(DailyReportFormat, RoundsToWholeMinutes) {
    const std::pair<double, const char*> cases[] = {{0, "<1m"},    {29, "<1m"},   {30, "1m"},      {90, "2m"},
                                                    {3540, "59m"}, {3570, "1h"},  {3930, "1h 6m"}, {7200, "2h"},
                                                    {-120, "<1m"}, {90000, "25h"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DailyReport::format(seconds), QLatin1String(text)) << seconds;
}

TEST(DailyReportDigest, CondensesTheDay) {
    const auto digest = DailyReport::makeDigest(monday, smallDay());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->activeTime, 3298);
    EXPECT_TRUE(digest->hasTitles);
    ASSERT_EQ(digest->appTotals.size(), 3u);
    EXPECT_EQ(digest->appTotals[2], std::make_pair(QStringLiteral("Chat"), 59.0));
    EXPECT_EQ(digest->text, QStringLiteral("Date: ") + QLocale::system().toString(monday, QLocale::LongFormat) +
                                QStringLiteral("\nActive time: 55m, between 09:00 and 10:20.\n\n"
                                               "Time per app:\n"
                                               "- Editor: 34m\n"
                                               "  - \"Plan\": 30m\n"
                                               "  - \"Notes\": 2m\n"
                                               "- Browser: 20m\n"
                                               "- Short visits to other apps: 1m\n\n"
                                               "Timeline (by hour):\n"
                                               "- 09:00: Editor 34m, Browser 20m"));
}

TEST(DailyReportDigest, LimitsTitlesAndHourlyEntries) {
    QList<ActivitySpan> spans;
    for (int i = 0; i < 8; ++i)
        spans << span("Editor", QTime(14, i * 5), 120 + i, QStringLiteral("T%1").arg(i));
    for (int i = 0; i < 5; ++i)
        spans << span(QStringLiteral("App%1").arg(i).toUtf8().constData(), QTime(15, i * 10), 60 + i);
    spans << span("Tiny", QTime(16, 0), 59);
    const auto digest = DailyReport::makeDigest(monday, spans);
    ASSERT_TRUE(digest);
    const QStringList lines = digest->text.split(u'\n');
    EXPECT_EQ(lines.filter(QStringLiteral("  - \"T")).size(), 6);
    EXPECT_FALSE(digest->text.contains(QStringLiteral("\"T1\"")));
    EXPECT_EQ(lines.filter(QStringLiteral("- 15:00: ")).value(0),
              QStringLiteral("- 15:00: App4 1m, App3 1m, App2 1m, App1 1m"));
    EXPECT_TRUE(lines.filter(QStringLiteral("- 16:00")).isEmpty());
}

TEST(DailyReportDigest, NeedsAMinuteOfCountedUse) {
    EXPECT_FALSE(DailyReport::makeDigest(monday, {}));
    EXPECT_FALSE(DailyReport::makeDigest(monday, {span("A", QTime(9, 0), 0), span("B", QTime(9, 1), -30)}));
    EXPECT_FALSE(DailyReport::makeDigest(monday, {span("A", QTime(9, 0), 30), span("B", QTime(9, 1), 29)}));
    EXPECT_TRUE(DailyReport::makeDigest(monday, {span("A", QTime(9, 0), 30), span("B", QTime(9, 1), 30)}));
}

TEST(DailyReportPrompts, AreExact) {
    EXPECT_EQ(DailyReport::systemPrompt(AppLanguage::en),
              QStringLiteral("You write concise daily timelog reports for the user, from app-usage data recorded on "
                             "their computer. The durations are already calculated: use them as given and don't "
                             "invent activities."));
    EXPECT_EQ(DailyReport::systemPrompt(AppLanguage::et),
              DailyReport::systemPrompt(AppLanguage::en) +
                  QStringLiteral(" Write the whole report, headings and category names included, in Estonian."));

    auto digest = *DailyReport::makeDigest(monday, {span("Editor", QTime(9, 0), 90, QStringLiteral("x"))});
    const QString head = QStringLiteral(
        "Provide a summarised and categorised time in a concise summary of this user activity for a daily timelog "
        "report. Answer in Markdown with:\n1. One sentence summarising the day.\n2. A \"## Time by category\" "
        "section: a bullet list like \"* Coding - 2.5h\" (use minutes for short items, e.g. \"* Browsing - "
        "19min\"). Group apps into categories such as Coding, Meetings, Chatting, Browsing, Writing, Design, Admin "
        "and Other. The categories should add up to the active time.\n");
    EXPECT_EQ(DailyReport::userPrompt(digest),
              head +
                  QStringLiteral("3. A \"## Highlights\" section with up to 5 bullets about what was worked on, "
                                 "based on the window titles.\n\nHere is the user's app usage:\n") +
                  digest.text);
    digest = *DailyReport::makeDigest(monday, {span("Editor", QTime(9, 0), 90)});
    EXPECT_EQ(DailyReport::userPrompt(digest),
              head + QStringLiteral("Don't add any other sections.\n\nHere is the user's app usage:\n") + digest.text);
}

TEST(DailyReportHeadline, TakesTheFirstPlainLine) {
    const QString long181 = QString(181, u'a');
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("# Title\n* one\n- two\n\n"), QStringLiteral("Your daily report is ready.")},
        {QStringLiteral("**Bold heading**\n\t 1. A **busy** day of coding.  \n## More"),
         QStringLiteral("A busy day of coding.")},
        {QStringLiteral("\u2028  Plain first\rsecond"), QStringLiteral("Plain first")},
        {long181, QString(177, u'a') + QChar(0x2026)},
        {QString(180, u'b'), QString(180, u'b')},
    };
    for (const auto& [reply, expected] : cases)
        EXPECT_EQ(DailyReport::headline(reply), expected) << reply.toStdString();
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(DailyReport::headline(QStringLiteral("# only")), QStringLiteral("Päeva aruanne on valmis."));
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
}

TEST(DailyReportTexts, NameTheDayRelativeToToday) {
    FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0))); // a Tuesday
    const QDate today = clock.now().date();
    const QDate sunday(2026, 3, 8), friday(2026, 3, 6);
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(DailyReport::writingMessage(today, clock), QStringLiteral("Writing today's report on this computer…"));
    EXPECT_EQ(DailyReport::writingMessage(today.addDays(-1), clock),
              QStringLiteral("Writing yesterday's report on this computer…"));
    EXPECT_EQ(DailyReport::writingMessage(sunday, clock), QStringLiteral("Writing Sunday's report on this computer…"));
    EXPECT_EQ(DailyReport::openHint(today, clock), QStringLiteral("Click to open today's report ›"));
    EXPECT_EQ(DailyReport::openHint(today.addDays(-1), clock), QStringLiteral("Click to open yesterday's report ›"));
    EXPECT_EQ(DailyReport::openHint(sunday, clock), QStringLiteral("Click to open Sunday's report ›"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(DailyReport::writingMessage(today, clock), QStringLiteral("Kirjutan selles arvutis tänast aruannet…"));
    EXPECT_EQ(DailyReport::writingMessage(today.addDays(-1), clock),
              QStringLiteral("Kirjutan selles arvutis eilset aruannet…"));
    EXPECT_EQ(DailyReport::writingMessage(sunday, clock),
              QStringLiteral("Kirjutan selles arvutis pühapäeva aruannet…"));
    EXPECT_EQ(DailyReport::openHint(today, clock), QStringLiteral("Ava tänane aruanne ›"));
    EXPECT_EQ(DailyReport::openHint(today.addDays(-1), clock), QStringLiteral("Ava eilne aruanne ›"));
    EXPECT_EQ(DailyReport::openHint(sunday, clock), QStringLiteral("Ava pühapäeva aruanne ›"));
    EXPECT_EQ(DailyReport::openHint(friday, clock), QStringLiteral("Ava reede aruanne ›"));
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
}

TEST(DailyReportFile, OutsideNamesCannotBreakTheTable) {
    const auto digest = *DailyReport::makeDigest(monday, {span("A | B", QTime(9, 0), 600),
                                                          span("Line\nbreak\u2028here", QTime(9, 10), 300),
                                                          span("back\\", QTime(9, 20), 120)});
    const QString text = DailyReport::assemble(monday, digest, QStringLiteral("x"), QStringLiteral("m"),
                                               QUrl(QStringLiteral("http://localhost:11434")), AppLanguage::en);
    EXPECT_TRUE(text.contains(QStringLiteral("\n| A \\| B | 10m |\n| Line break here | 5m |\n| back\\\\ | 2m |\n\n_")));
}

TEST(DailyReportFile, FooterSaysWhereTheDataWent) {
    const auto digest = *DailyReport::makeDigest(monday, {span("A", QTime(9, 0), 600)});
    for (const char* local : {"http://localhost:11434", "http://127.0.0.1:1", "http://[::1]:11434"})
        EXPECT_TRUE(
            DailyReport::assemble(monday, digest, {}, QStringLiteral("m"), QUrl(QLatin1String(local)), AppLanguage::en)
                .endsWith(QStringLiteral("Written by m on this computer; the activity data was not sent "
                                         "anywhere._\n")))
            << local;
    const QUrl remote(QStringLiteral("https://gpu.example.org:8443"));
    EXPECT_TRUE(DailyReport::assemble(monday, digest, {}, QStringLiteral("m"), remote, AppLanguage::en)
                    .endsWith(QStringLiteral("Written by m on gpu.example.org; the activity data was sent only "
                                             "there._\n")));
    EXPECT_TRUE(DailyReport::assemble(monday, digest, {}, QStringLiteral("m"), remote, AppLanguage::et)
                    .endsWith(QStringLiteral("Kirjutas m serveris gpu.example.org; tegevusandmed saadeti ainult "
                                             "sinna._\n")));
}

TEST(DailyReportFile, TheModelNameIsPlainTextOnTheFooterLine) {
    const auto digest = *DailyReport::makeDigest(monday, {span("A", QTime(9, 0), 600)});
    const QUrl local(QStringLiteral("http://localhost:11434"));
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::et}) {
        const QString text = DailyReport::assemble(
            monday, digest, {}, QStringLiteral("evil\n# Heading\r\n_x_ [l](u)\u2028`c`"), local, language);
        const QStringList lines = text.split(u'\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.at(lines.size() - 2).contains(QStringLiteral("evil \\# Heading \\_x\\_ \\[l\\](u) \\`c\\`")))
            << text.toStdString();
        // An ordinary name is left as it is, and the report has as many lines with either.
        const QString plain =
            DailyReport::assemble(monday, digest, {}, QStringLiteral("llama3.2:latest"), local, language);
        EXPECT_TRUE(plain.contains(QStringLiteral(" llama3.2:latest ")));
        EXPECT_EQ(lines.size(), plain.split(u'\n').size());
    }
}

class DailyReportGenerate : public ::testing::Test {
protected:
    void SetUp() override {
        resetActivityState();
        Settings::setValue(SettingsKey::ollamaURL, server.baseUrl());
        server.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"llama3.2"}]})");
        server.onJson("POST", "/api/chat", 200,
                      R"({"message":{"content":"\nFocused **morning** of planning.\n\n## Time by category\n)"
                      R"(* Coding - 34m\n  "}})");
        ActivityRecorder& recorder = ActivityRecorder::shared();
        for (const ActivitySpan& s : smallDay())
            recorder.append(s);
    }
    void TearDown() override { Settings::setValue(SettingsKey::language, QStringLiteral("en")); }
    FakeServer server;
};

TEST_F(DailyReportGenerate, WritesTheGoldenReportInEachLanguage) {
    for (const auto& [language, file] : {std::pair{"en", "report-en.md"}, std::pair{"et", "report-et.md"}}) {
        Settings::setValue(SettingsKey::language, QLatin1String(language));
        auto result = QCoro::waitFor(DailyReport::generate(monday));
        ASSERT_TRUE(result) << result.error().description().toStdString();
        EXPECT_EQ(result->url, DailyReport::reportPath(monday));
        EXPECT_TRUE(result->url.endsWith(QStringLiteral("/Onyra Corvale Agents/Reports/2026-03-02.md")));
        EXPECT_EQ(result->headline, QStringLiteral("Focused morning of planning."));
        EXPECT_EQ(readAll(result->url), golden(file)) << language;
    }
    const auto chat = server.requests("POST", "/api/chat");
    ASSERT_EQ(chat.size(), 2);
    const QJsonArray messages = chat[0].json().object().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(),
              DailyReport::userPrompt(*DailyReport::makeDigest(monday, smallDay())));
    EXPECT_EQ(chat[0].json().object().value(QStringLiteral("model")).toString(), QStringLiteral("llama3.2"));
}

TEST_F(DailyReportGenerate, TheReportAndItsFolderAreTheUsersAlone) {
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const mode_t previous = ::umask(022);
    // Made now, and left open by an earlier run.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "left open" : "made now");
        if (earlier) {
            ASSERT_TRUE(QFile::setPermissions(DailyReport::reportsFolderPath(),
                                              QFile::permissions(DailyReport::reportsFolderPath()) | others));
            ASSERT_TRUE(QFile::setPermissions(DailyReport::reportPath(monday), QFileDevice::ReadOwner |
                                                                                   QFileDevice::WriteOwner |
                                                                                   QFileDevice::ReadOther));
        } else {
            QDir(DailyReport::reportsFolderPath()).removeRecursively();
        }
        const auto result = QCoro::waitFor(DailyReport::generate(monday));
        ASSERT_TRUE(result) << result.error().description().toStdString();
        EXPECT_EQ(QFile::permissions(result->url) & others, QFileDevice::Permissions{});
        EXPECT_EQ(QFile::permissions(DailyReport::reportsFolderPath()) & others, QFileDevice::Permissions{});
    }
    ::umask(previous);
}

TEST_F(DailyReportGenerate, UsesTheReportModelBeforeTheChatModel) {
    Settings::setValue(SettingsKey::ollamaModel, QStringLiteral("chatty"));
    Settings::setValue(SettingsKey::reportModel, QStringLiteral("writer"));
    ASSERT_TRUE(QCoro::waitFor(DailyReport::generate(monday)));
    Settings::setValue(SettingsKey::reportModel, QString());
    ASSERT_TRUE(QCoro::waitFor(DailyReport::generate(monday)));
    const auto chat = server.requests("POST", "/api/chat");
    EXPECT_EQ(chat[0].json().object().value(QStringLiteral("model")).toString(), QStringLiteral("writer"));
    EXPECT_EQ(chat[1].json().object().value(QStringLiteral("model")).toString(), QStringLiteral("chatty"));
    EXPECT_EQ(server.count("GET", "/api/tags"), 0);
    EXPECT_TRUE(readAll(DailyReport::reportPath(monday)).contains("Written by chatty on this computer"));
}

TEST_F(DailyReportGenerate, FailuresWriteNothing) {
    auto none = QCoro::waitFor(DailyReport::generate(monday.addDays(1)));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().description(), QStringLiteral("No recent usage data."));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(none.error().description(), QStringLiteral("Hiljutisi kasutusandmeid pole."));
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(server.requests().size(), 0);

    server.clearRoutes();
    server.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"llama3.2"}]})");
    server.onJson("POST", "/api/chat", 500, R"({"error":"model requires more system memory"})");
    auto failed = QCoro::waitFor(DailyReport::generate(monday));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), QStringLiteral("Ollama: model requires more system memory"));
    EXPECT_FALSE(QFile::exists(DailyReport::reportPath(monday)));

    // A reports "folder" that is a file: the write fails loudly and leaves nothing behind.
    server.clearRoutes();
    server.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"llama3.2"}]})");
    server.onJson("POST", "/api/chat", 200, R"({"message":{"content":"ok"}})");
    writeFile(DailyReport::reportsFolderPath(), "in the way");
    auto blocked = QCoro::waitFor(DailyReport::generate(monday));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, DailyReport::ReportError::Kind::file);
    EXPECT_FALSE(blocked.error().description().isEmpty());
}

} // namespace
