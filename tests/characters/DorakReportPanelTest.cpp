#include <gtest/gtest.h>

#include "characters/DorakReportPanel.h"
#include "characters/GlassSurface.h"
#include "workspace/Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

namespace {

QStringList shownTexts(QWidget& panel) {
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (!label->isHidden())
            texts.append(label->text());
    return texts;
}

DorakReport fullReport(int entries) {
    DorakReport report;
    report.healthScore = 64;
    report.healthLine = "Mostly fine";
    report.narrative = "<b>Revenue</b> & costs are on plan.";
    for (int i = 0; i < entries; ++i) {
        report.positives.append(QString("Good thing %1").arg(i));
        report.concerns.append({QString("Concern %1").arg(i), i % 2 ? QString("detail") : QString()});
        report.recommendations.append({QString("Action %1").arg(i), "Temsa", "today", "Saves a day"});
    }
    report.generatedAt = QDateTime(QDate(2026, 12, 18), QTime(8, 30), QTimeZone::utc());
    return report;
}

} // namespace

TEST(HealthRing, ColourThresholdsAndArc) {
    EXPECT_EQ(HealthRing::color(70), GlassColors::green());
    EXPECT_EQ(HealthRing::color(69), GlassColors::orange());
    EXPECT_EQ(HealthRing::color(40), GlassColors::orange());
    EXPECT_EQ(HealthRing::color(39), GlassColors::red());
    EXPECT_EQ(HealthRing::fraction(130), 1.0);
    EXPECT_EQ(HealthRing::fraction(-5), 0.0);
    EXPECT_EQ(HealthRing::fraction(45), 0.45);
    EXPECT_EQ(HealthRing(130).score(), 130); // the label is unclamped
}

struct PriorityCase {
    const char* name;
    const char* priority;
    PriorityTag::Level level;
};

class PriorityMatching : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityMatching, IgnoresCaseAndBlanks) { EXPECT_EQ(PriorityTag::level(GetParam().priority), GetParam().level); }

INSTANTIATE_TEST_SUITE_P(Board, PriorityMatching,
                         ::testing::Values(PriorityCase{"Now", "now", PriorityTag::Level::now},
                                           PriorityCase{"Capitals", "NOW", PriorityTag::Level::now},
                                           PriorityCase{"Blanks", "  Today \n", PriorityTag::Level::today},
                                           PriorityCase{"Today", "today", PriorityTag::Level::today},
                                           PriorityCase{"Empty", "", PriorityTag::Level::thisWeek},
                                           PriorityCase{"Other", "soon", PriorityTag::Level::thisWeek},
                                           PriorityCase{"Inside", "right now", PriorityTag::Level::thisWeek}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PriorityTag, LabelsAndColoursInBothLanguages) {
    EXPECT_EQ(PriorityTag::color(PriorityTag::Level::now), GlassColors::red());
    EXPECT_EQ(PriorityTag::color(PriorityTag::Level::today), GlassColors::orange());
    EXPECT_EQ(PriorityTag::color(PriorityTag::Level::thisWeek), GlassColors::blue());
    Settings::setValue(SettingsKey::language, "en");
    EXPECT_EQ(PriorityTag::label(PriorityTag::Level::thisWeek), "This week");
    Settings::setValue(SettingsKey::language, "et");
    EXPECT_EQ(PriorityTag::label(PriorityTag::Level::now), "Kohe");
    EXPECT_EQ(PriorityTag::label(PriorityTag::Level::today), QString::fromUtf8("Täna"));
    EXPECT_EQ(PriorityTag::label(PriorityTag::Level::thisWeek), QString::fromUtf8("Sel nädalal"));
    Settings::remove(SettingsKey::language);
}

TEST(DorakReportPanel, RecommendationDetailJoinsWhatIsThere) {
    Settings::setValue(SettingsKey::language, "en");
    EXPECT_EQ(DorakReportPanel::recommendationDetail({"a", "", "now", ""}), "");
    EXPECT_EQ(DorakReportPanel::recommendationDetail({"a", "Rulo", "now", ""}), "By Rulo");
    EXPECT_EQ(DorakReportPanel::recommendationDetail({"a", "", "now", "Saves time"}), "Saves time");
    EXPECT_EQ(DorakReportPanel::recommendationDetail({"a", "Rulo", "now", "Saves time"}),
              QString::fromUtf8("By Rulo · Saves time"));
    Settings::setValue(SettingsKey::language, "et");
    EXPECT_EQ(DorakReportPanel::recommendationDetail({"a", "Rulo", "", ""}), "Teeb: Rulo");
    Settings::remove(SettingsKey::language);
}

TEST(DorakReportPanel, HeightRule) {
    EXPECT_EQ(DorakReportPanel::panelHeight(300, 1000), 300);
    EXPECT_EQ(DorakReportPanel::panelHeight(900, 1000), 560);
    EXPECT_EQ(DorakReportPanel::panelHeight(900, 500), 480);
    EXPECT_EQ(DorakReportPanel::panelHeight(900, 0), 560); // no screen
}

TEST(DorakReportPanel, AnEmptyReportShowsOnlyHeaderAndFooter) {
    Settings::setValue(SettingsKey::language, "en");
    DorakReportPanel panel(DorakReport{}, [] {});
    EXPECT_EQ(shownTexts(panel), QStringList{"Dorak's report"});
    QScreen* screen = QGuiApplication::primaryScreen();
    panel.place(QRect(50, 100, 120, 120), screen);
    EXPECT_EQ(panel.height(), panel.contentHeight());
    EXPECT_EQ(panel.width(), DorakReportPanel::panelWidth);
    EXPECT_EQ(panel.x(), 50 + 120 + 2); // left half: the panel goes right of the character
    panel.show();
    QApplication::processEvents();
    auto* open = panel.findChild<QAbstractButton*>("openButton");
    ASSERT_TRUE(open);
    const QPoint openRight = open->mapTo(&panel, QPoint(open->width(), 0));
    EXPECT_EQ(openRight.x(), DorakReportPanel::panelWidth - 18); // at the footer's right end
    Settings::remove(SettingsKey::language);
}

TEST(DorakReportPanel, ShowsEveryBlockAsPlainText) {
    Settings::setValue(SettingsKey::language, "et");
    DorakReportPanel panel(fullReport(1), [] {});
    const QStringList texts = shownTexts(panel);
    for (const char* expected :
         {"Doraki raport", "Mostly fine", "<b>Revenue</b> & costs are on plan.", "HÄSTI", "Good thing 0", "MUREKOHAD",
          "Concern 0", "SOOVITUSED", "Action 0", "Teeb: Temsa · Saves a day"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Koostatud "); }));
    for (QLabel* label : panel.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    Settings::remove(SettingsKey::language);
}

TEST(DorakReportPanel, ATallReportScrollsInTheLargestPanel) {
    DorakReportPanel panel(fullReport(20), [] {});
    EXPECT_GT(panel.contentHeight(), DorakReportPanel::largestHeight);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QRect character(area.right() - 150, area.top() + 100, 120, 120);
    panel.place(character, screen);
    EXPECT_EQ(panel.height(), DorakReportPanel::panelHeight(panel.contentHeight(), area.height()));
    EXPECT_EQ(panel.geometry().right() + 1, character.left() - 2);
    EXPECT_TRUE(area.contains(panel.geometry()));
    panel.show();
    QApplication::processEvents();
    EXPECT_GT(panel.scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST(DorakReportPanel, EscapeAndCloseCallOnCloseAndOpenCallsItsAction) {
    int opened = 0;
    auto panel = std::make_unique<DorakReportPanel>(fullReport(1), [&] { ++opened; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &escape); // no handler yet: nothing happens
    int closed = 0;
    panel->onClose = [&] { ++closed; };
    QApplication::sendEvent(panel.get(), &escape);
    EXPECT_EQ(closed, 1);
    panel->findChild<QAbstractButton*>("closeButton")->click();
    EXPECT_EQ(closed, 2);
    panel->findChild<QAbstractButton*>("openButton")->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 2); // the panel never closes itself
}

TEST(DorakReportPanel, FooterDateIsAbbreviatedWithAShortTime) {
    const QDateTime date(QDate(2026, 12, 18), QTime(8, 30), QTimeZone::utc());
    const QString en = DorakReportPanel::writtenAt(date, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(en.contains("Dec")) << en.toStdString();
    EXPECT_TRUE(en.contains("2026"));
    EXPECT_FALSE(en.contains("December") || en.contains("Friday"));
    const QString time = QLocale(QLocale::English, QLocale::UnitedStates).toString(date.toLocalTime().time(), "h:mm");
    EXPECT_TRUE(en.contains(time)) << en.toStdString();
}

TEST(DorakReportPanel, WithoutACompositorTheWindowIsCutToItsRoundedSurface) {
    Glass::overrideTranslucency(false);
    {
        DorakReportPanel panel(fullReport(1), [] {});
        panel.place(QRect(50, 100, 120, 120), QGuiApplication::primaryScreen());
        const QRegion shape = panel.mask();
        EXPECT_TRUE(shape.contains(panel.rect().center()));
        EXPECT_FALSE(shape.contains(QPoint(0, 0)));
        EXPECT_FALSE(shape.contains(QPoint(panel.width() - 1, panel.height() - 1)));
    }
    Glass::overrideTranslucency(std::nullopt);
}
