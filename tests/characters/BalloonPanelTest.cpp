#include <gtest/gtest.h>

#include "characters/BalloonLinks.h"
#include "characters/BalloonPanel.h"
#include "characters/BalloonText.h"
#include "characters/BalloonView.h"
#include "characters/GlassSurface.h"
#include "support/Settle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QtMath>
#include <functional>

// ---- placement ----

struct PlaceCase {
    const char* name;
    QRect character;
    QRect visible; // empty: no screen
    QSize size;
    QRect expected;
};

class PanelPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PanelPlacement, StandsBesideTheCharacter) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(panelFrameBeside(c.character, c.visible, c.size), c.expected);
}

// Screen 1000 × 800; the balloon's top stands 36 px above the point 30 % down the character.
INSTANTIATE_TEST_SUITE_P(
    Balloon, PanelPlacement,
    ::testing::Values(
        PlaceCase{"RightHalfGoesLeft", {800, 300, 100, 100}, {0, 0, 1000, 800}, {290, 200}, {508, 294, 290, 200}},
        PlaceCase{"LeftHalfGoesRight", {100, 300, 100, 100}, {0, 0, 1000, 800}, {290, 200}, {202, 294, 290, 200}},
        PlaceCase{"MiddleTieGoesLeft", {450, 300, 100, 100}, {0, 0, 1000, 800}, {290, 200}, {158, 294, 290, 200}},
        PlaceCase{"TopEdgePushedDown", {800, 0, 100, 100}, {0, 0, 1000, 800}, {290, 200}, {508, 0, 290, 200}},
        PlaceCase{"BottomEdgePushedUp", {800, 750, 100, 100}, {0, 0, 1000, 800}, {290, 200}, {508, 600, 290, 200}},
        PlaceCase{"LeftEdgePushedRight", {200, 300, 100, 100}, {0, 0, 400, 800}, {290, 200}, {0, 294, 290, 200}},
        PlaceCase{"RightEdgePushedLeft", {300, 300, 100, 100}, {0, 0, 1000, 800}, {800, 200}, {200, 294, 800, 200}},
        PlaceCase{
            "TallerThanScreenKeepsTop", {800, 300, 100, 100}, {0, 0, 1000, 800}, {290, 1000}, {508, 0, 290, 1000}},
        PlaceCase{"SecondScreenBelow", {800, 850, 100, 100}, {0, 800, 1000, 800}, {290, 200}, {508, 844, 290, 200}},
        PlaceCase{"NoScreen", {800, 300, 100, 100}, {}, {290, 200}, {508, 294, 290, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BalloonPanel, PlaceUsesTheBalloonsFittingSizeOnTheScreen) {
    BalloonPanel panel;
    panel.balloon()->present("Hello there", BalloonStatus::success);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QRect character(area.right() - 150, area.top() + 200, 120, 120);
    panel.place(character, screen);
    EXPECT_EQ(panel.width(), BalloonView::balloonWidth);
    EXPECT_EQ(panel.height(), panel.balloon()->fittingHeight());
    EXPECT_EQ(panel.geometry().right() + 1, character.left() - 2);
}

TEST(BalloonPanel, ShowsWithoutTakingTheKeyboardUntilAsked) {
    BalloonPanel panel;
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    panel.orderFront(false);
    EXPECT_FALSE(panel.acceptsFocus());
    // A click on the balloon makes it the key window.
    const QPointF at(10, 10);
    QMouseEvent click(QEvent::MouseButtonPress, at, panel.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(panel.windowHandle(), &click);
    EXPECT_TRUE(panel.acceptsFocus());
    panel.hide();

    BalloonPanel chat;
    int becameKey = 0;
    QObject::connect(&chat, &BalloonPanel::becameKey, [&] { ++becameKey; });
    chat.orderFront(true);
    EXPECT_TRUE(chat.acceptsFocus());
    for (int i = 0; i < 5 && !chat.isKey(); ++i)
        QApplication::processEvents();
    EXPECT_TRUE(chat.isKey());
    EXPECT_EQ(becameKey, 1);
}

// ---- what a grab of the balloon shows ----

namespace {

QRect inPanel(QWidget* widget, QWidget* panel) { return QRect(widget->mapTo(panel, QPoint(0, 0)), widget->size()); }

} // namespace

TEST(BalloonGrab, TextAndButtonsLieInsideTheSurfaces) {
    BalloonPanel panel;
    BalloonView* balloon = panel.balloon();
    balloon->setTitle("Temsa");
    balloon->showDecision("Send the renewal offer to Acme Ltd for the next year?",
                          QString("To: procurement@acme.example\nSubject: Renewal offer"), QString("Cannot be undone."),
                          {});
    balloon->showLinks({{"Offer", QUrl("https://app.corvale.example/offers/1")}});
    panel.place(QRect(900, 300, 120, 120), QGuiApplication::primaryScreen());
    panel.show();
    settle::posted();

    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(BalloonView::balloonWidth, balloon->fittingHeight()));
    EXPECT_EQ(panel.size(), QSize(BalloonView::balloonWidth, balloon->fittingHeight()));

    const QRect card = inPanel(balloon->cardSurface(), &panel);
    const QRect bar = inPanel(balloon->inputSurface(), &panel);
    EXPECT_EQ(card.width(), BalloonView::balloonWidth);
    EXPECT_EQ(bar.height(), BalloonView::inputBarHeight);
    EXPECT_EQ(bar.top() - card.bottom() - 1, BalloonView::surfaceGap);
    EXPECT_TRUE(panel.rect().contains(card) && panel.rect().contains(bar));

    int checked = 0;
    for (QWidget* part : panel.findChildren<QWidget*>()) {
        if (!part->isVisible() ||
            !(qobject_cast<QLabel*>(part) || qobject_cast<BalloonText*>(part) || qobject_cast<QAbstractButton*>(part) ||
              qobject_cast<ElidedLabel*>(part) || qobject_cast<QLineEdit*>(part)))
            continue;
        const QRect r = inPanel(part, &panel);
        EXPECT_TRUE(card.contains(r) || bar.contains(r)) << part->metaObject()->className() << " at " << r.x() << ","
                                                         << r.y() << " " << r.width() << "x" << r.height();
        ++checked;
    }
    EXPECT_GE(checked, 10);

    // The surfaces are painted (not see-through) where the content stands, and the gap between them is clear.
    const qreal dpr = shot.devicePixelRatio();
    auto alphaAt = [&](QPoint p) { return qAlpha(shot.pixel(qRound(p.x() * dpr), qRound(p.y() * dpr))); };
    EXPECT_GT(alphaAt(card.center()), 200);
    EXPECT_GT(alphaAt(bar.center()), 200);
    if (Glass::translucencyAvailable()) {
        EXPECT_EQ(alphaAt(QPoint(card.center().x(), card.bottom() + BalloonView::surfaceGap / 2)), 0);
    }
}

TEST(BalloonGrab, ALongMessageScrollsAndKeepsTheInputBarOnScreen) {
    BalloonPanel panel;
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QString("Line %1 of a very long answer.\n").arg(i);
    panel.balloon()->present(text, BalloonStatus::plain);
    QScreen* screen = QGuiApplication::primaryScreen();
    panel.place(QRect(100, 100, 120, 120), screen);
    panel.show();
    settle::posted();
    const QRect area = screen->availableGeometry();
    EXPECT_LE(panel.height(), area.height());
    EXPECT_TRUE(area.contains(panel.geometry()));
    EXPECT_FALSE(panel.balloon()->isInputHidden());
    const QRect bar = inPanel(panel.balloon()->inputSurface(), &panel);
    EXPECT_TRUE(panel.rect().contains(bar));
    auto* scroll = panel.balloon()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(BalloonGrab, WithoutACompositorTheWindowIsOpaqueAndShaped) {
    Glass::overrideTranslucency(false);
    {
        BalloonPanel panel;
        EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
        panel.balloon()->present("No compositor here", BalloonStatus::warning);
        panel.place(QRect(600, 200, 120, 120), QGuiApplication::primaryScreen());
        panel.show();
        settle::posted();
        const QRect card = inPanel(panel.balloon()->cardSurface(), &panel);
        const QRect bar = inPanel(panel.balloon()->inputSurface(), &panel);
        const QRegion shape = panel.mask();
        EXPECT_TRUE(shape.contains(card.center()));
        EXPECT_TRUE(shape.contains(bar.center()));
        EXPECT_FALSE(shape.contains(QPoint(card.center().x(), card.bottom() + BalloonView::surfaceGap / 2)));
        EXPECT_FALSE(shape.contains(card.topLeft())); // rounded corners are cut off
        const QImage shot = panel.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        EXPECT_EQ(qAlpha(shot.pixel(qRound(card.center().x() * dpr), qRound(card.center().y() * dpr))), 255);
    }
    Glass::overrideTranslucency(std::nullopt);
}

// Agents' answers often hold emoji: one is drawn in colour from the emoji font where it stands in the
// text, not as an empty box in the text's colour.
TEST(BalloonGrab, AnEmojiInAnAnswerIsDrawnInColour) {
    BalloonPanel panel;
    const QString before = QStringLiteral("All done, the report is sent ");
    panel.balloon()->present(before + QString::fromUtf8("\xF0\x9F\x8E\x89"), BalloonStatus::plain);
    panel.place(QRect(600, 200, 120, 120), QGuiApplication::primaryScreen());
    panel.show();
    settle::posted();
    BalloonText* message = nullptr;
    for (BalloonText* label : panel.findChildren<BalloonText*>())
        if (label->isVisible() && label->text().startsWith(before))
            message = label;
    ASSERT_TRUE(message);

    const QImage shot = message->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const int emojiLeft =
        qRound((message->contentsRect().left() + message->fontMetrics().horizontalAdvance(before)) * dpr);
    int inText = 0, atEmoji = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = QColor::fromRgba(shot.pixel(x, y));
            if (c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 80)
                ++(x < emojiLeft ? inText : atEmoji);
        }
    EXPECT_GT(atEmoji, 40) << "no colour where the emoji stands (is fonts-noto-color-emoji installed?)";
    EXPECT_LT(inText, 5);
}

// ---- message, links and chips stand one under the other ----

namespace {

// The lowest row of a widget that holds painted pixels, in the panel's coordinates; -1 when none.
int lowestInk(QWidget* widget, QWidget* panel) {
    const QImage shot = widget->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    for (int y = shot.height() - 1; y >= 0; --y)
        for (int x = 0; x < shot.width(); ++x)
            if (qAlpha(shot.pixel(x, y)) > 40)
                return widget->mapTo(panel, QPoint(0, 0)).y() + qFloor(y / dpr);
    return -1;
}

QString longAnswer() {
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QString("Line %1 of a very long answer.\n").arg(i);
    return text;
}

struct StackCase {
    const char* name;
    std::function<void(BalloonView*)> fill; // what the answer shows before its links and chips
    bool scrolls;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class BalloonStacking : public ::testing::TestWithParam<StackCase> {};

} // namespace

TEST_P(BalloonStacking, MessageLinksAndChipsDoNotOverlap) {
    const QStringList chipTitles{"Tell me more", "Thanks"};
    BalloonPanel panel;
    BalloonView* balloon = panel.balloon();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect character(600, 350, 80, 90);
    // As in a chat: the balloon is on screen, thinking, when the answer arrives.
    balloon->setTitle("Dorak");
    balloon->showThinking();
    panel.place(character, screen);
    panel.show();
    settle::posted();
    GetParam().fill(balloon);
    balloon->showLinks(
        {{"the projects page", QUrl("http://127.0.0.1:8477/projects")}, {"example.com", QUrl("https://example.com/")}});
    panel.place(character, screen);
    balloon->showChoices({{chipTitles[0], std::nullopt}, {chipTitles[1], std::nullopt}}, [](const ChatChoice&) {});
    panel.place(character, screen);
    settle::posted();

    // The panel was sized for everything it now shows.
    EXPECT_EQ(panel.height(), balloon->fittingHeight());
    EXPECT_TRUE(screen->availableGeometry().contains(panel.geometry()));

    auto* scroll = balloon->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    auto* label = qobject_cast<BalloonText*>(scroll->widget());
    ASSERT_TRUE(label);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, GetParam().scrolls);
    // The label is as tall as its wrapped text at the width it is painted at.
    const QRect wrapped =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text());
    EXPECT_GE(label->height(), wrapped.height());

    const QRect message = inPanel(scroll, &panel);
    const int ink = lowestInk(label, &panel);
    ASSERT_GE(ink, message.top());
    const int textBottom = std::min(ink, message.bottom());

    QList<QRect> links;
    for (LinkRow* row : balloon->findChildren<LinkRow*>())
        if (row->isVisible())
            links.append(inPanel(row, &panel));
    QList<QRect> chips;
    for (PillButton* chip : balloon->findChildren<PillButton*>())
        if (chip->isVisible() && chipTitles.contains(chip->title()))
            chips.append(inPanel(chip, &panel));
    ASSERT_EQ(links.size(), 2);
    ASSERT_EQ(chips.size(), 2);
    auto byTop = [](const QRect& a, const QRect& b) { return a.top() < b.top(); };
    std::sort(links.begin(), links.end(), byTop);
    std::sort(chips.begin(), chips.end(), byTop);

    int above = textBottom;
    for (QLabel* detail : balloon->findChildren<QLabel*>())
        if (detail->isVisible()) {
            const QRect r = inPanel(detail, &panel);
            EXPECT_GT(r.top(), message.bottom()) << "detail under the message";
            above = std::max(above, r.bottom());
        }
    EXPECT_LT(above, links.first().top())
        << "text ends at " << textBottom << ", first link row starts at " << links.first().top();
    for (const QRect& row : links)
        EXPECT_EQ(row.height(), 18) << "link rows keep their height";
    EXPECT_LT(links[0].bottom(), links[1].top());
    EXPECT_LT(links.last().bottom(), chips.first().top());
    const QRect card = inPanel(balloon->cardSurface(), &panel);
    for (const QRect& chip : chips)
        EXPECT_TRUE(card.contains(chip));
    EXPECT_TRUE(panel.rect().contains(inPanel(balloon->inputSurface(), &panel)));
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, BalloonStacking,
    ::testing::Values(
        StackCase{"WrappingParagraphs",
                  [](BalloonView* b) {
                      b->present("You asked: What is on my plate today? Three reviews, a call with the design team "
                                 "and the weekly report.\n\nSee the projects page or example.com for more.",
                                 BalloonStatus::success);
                  },
                  false},
        StackCase{"DecisionForm",
                  [](BalloonView* b) {
                      b->showDecision("Send the renewal offer to Acme Ltd for the next year, with the new prices?",
                                      QString("To: procurement@acme.example\nSubject: Renewal offer"),
                                      QString("Cannot be undone."), {});
                  },
                  false},
        StackCase{"LongScrollingMessage", [](BalloonView* b) { b->present(longAnswer(), BalloonStatus::plain); },
                  true}),
    [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });
