#include <gtest/gtest.h>

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/GlassSurface.h"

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
    chat.onBecomeKey = [&] { ++becameKey; };
    chat.orderFront(true);
    EXPECT_TRUE(chat.acceptsFocus());
    for (int i = 0; i < 5 && !chat.isKey(); ++i)
        QApplication::processEvents();
    EXPECT_TRUE(chat.isKey());
    EXPECT_EQ(becameKey, 1);
}

// ---- what a grab of the balloon shows ----

namespace {

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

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
    settle();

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
        if (!part->isVisible() || !(qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part) ||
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
    if (Glass::translucencyAvailable())
        EXPECT_EQ(alphaAt(QPoint(card.center().x(), card.bottom() + BalloonView::surfaceGap / 2)), 0);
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
    settle();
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
        settle();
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
