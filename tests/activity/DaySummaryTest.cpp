#include "TestHelpers.h"

#include "activity/ActivityRecorder.h"
#include "activity/DaySummary.h"

#include <gtest/gtest.h>

namespace {

QDateTime t0() { return QDateTime(QDate(2026, 3, 2), QTime(8, 0)); }

ActivitySpan use(const QString& app, double seconds, std::optional<QString> title = std::nullopt, int offset = 0) {
    return {t0().addSecs(offset), t0().addSecs(offset).addMSecs(qint64(seconds * 1000)), app, std::nullopt,
            std::move(title)};
}

TEST(DaySummary, AnEmptyOrLengthlessDayIsEmpty) {
    for (const auto& spans : {QList<ActivitySpan>{}, QList<ActivitySpan>{use("A", 0), use("B", -5)}}) {
        const DaySummary summary(spans);
        EXPECT_TRUE(summary.lines().empty());
        EXPECT_EQ(summary.active(), 0);
        EXPECT_EQ(summary.preview(), QString());
        EXPECT_EQ(summary.forYvra(), QString());
    }
}

TEST(DaySummary, ListsAtMostEightAppsOfTenMinutes) {
    QList<ActivitySpan> spans{use("Short", 599)};
    for (int i = 0; i < 9; ++i)
        spans << use(QStringLiteral("App%1").arg(i), 600 + i * 10);
    const DaySummary summary(spans);
    ASSERT_EQ(summary.lines().size(), 8u);
    EXPECT_EQ(summary.lines().front().app, QStringLiteral("App8"));
    EXPECT_EQ(summary.lines().back().app, QStringLiteral("App1"));
    double all = 599;
    for (int i = 0; i < 9; ++i)
        all += 600 + i * 10;
    EXPECT_EQ(summary.active(), all); // the dropped ninth and the short one still count
}

TEST(DaySummary, ListsAtMostThreeTitlesOfFiveMinutes) {
    const DaySummary summary({use("Editor", 400, QStringLiteral("a")), use("Editor", 500, QStringLiteral("b")),
                              use("Editor", 300, QStringLiteral("c")), use("Editor", 350, QStringLiteral("d")),
                              use("Editor", 299, QStringLiteral("e")), use("Other", 600, QStringLiteral("a"))});
    ASSERT_EQ(summary.lines().size(), 2u);
    const auto& titles = summary.lines()[0].titles;
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0].first, QStringLiteral("b"));
    EXPECT_EQ(titles[1].first, QStringLiteral("a"));
    EXPECT_EQ(titles[2].first, QStringLiteral("d"));
    // The same title under another app is its own entry.
    EXPECT_EQ(summary.lines()[1].titles.size(), 1u);
}

TEST(DaySummary, TitlesAreTrimmedAndCutAfterSelection) {
    const QString base(80, u'x');
    const DaySummary summary({use("Editor", 200, QStringLiteral("  Plan ")), use("Editor", 200, QStringLiteral("Plan")),
                              use("Editor", 400, QStringLiteral("   ")), use("Editor", 300, base + QStringLiteral("1")),
                              use("Editor", 301, base + QStringLiteral("2"))});
    ASSERT_EQ(summary.lines().size(), 1u);
    EXPECT_EQ(summary.lines()[0].duration, 1401);
    const auto& titles = summary.lines()[0].titles;
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], std::make_pair(QStringLiteral("Plan"), 400.0));
    EXPECT_EQ(titles[1], std::make_pair(base, 301.0));
    EXPECT_EQ(titles[2], std::make_pair(base, 300.0));
}

TEST(DaySummary, TextsForTheBalloonAndForYvra) {
    const DaySummary summary({use("Editor", 1500, QStringLiteral("Plan")), use("Editor", 600, QStringLiteral("Notes")),
                              use("Editor", 1800), use("Terminal", 660)});
    EXPECT_EQ(summary.preview(), QStringLiteral("Editor \u2014 1h 5m: \u201CPlan\u201D, \u201CNotes\u201D\n"
                                                "Terminal \u2014 11m"));
    EXPECT_EQ(summary.forYvra(), QStringLiteral("- Editor: 1h 5m\n  - \"Plan\": 25m\n  - \"Notes\": 10m\n"
                                                "- Terminal: 11m"));
}

TEST(DaySummary, ReadsTheDayThroughTheRecorder) {
    resetActivityState();
    ActivityRecorder::shared().append(use("Editor", 700));
    ActivityRecorder::shared().append(use("Editor", 700, std::nullopt, 3600));
    const DaySummary summary(t0().date());
    ASSERT_EQ(summary.lines().size(), 1u);
    EXPECT_EQ(summary.active(), 1400);
}

} // namespace
