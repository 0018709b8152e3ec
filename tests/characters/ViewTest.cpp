#include "characters/CharacterView.h"
#include "fixtures/CharacterFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

std::shared_ptr<const CharacterSheet> fixtureSheet(fixtures::Folder& folder) {
    fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), fixtures::definition(QStringLiteral("dorak")));
    CharacterLibrary library(folder.path());
    return library.named(QStringLiteral("dorak"));
}

struct BadgeCase {
    int width;
    double side;
};
void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.width; }
class CharacterViewBadge : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(CharacterViewBadge, SitsInTheTopRightCornerWithAClampedSide) {
    CharacterView view;
    view.resize(GetParam().width, 160);
    const double s = GetParam().side;
    EXPECT_EQ(view.badgeRect(), QRectF(GetParam().width - s - 4, 4, s, s));
}

INSTANTIATE_TEST_SUITE_P(Widths, CharacterViewBadge,
                         ::testing::Values(BadgeCase{120, 24}, BadgeCase{60, 18}, BadgeCase{200, 28}),
                         [](const auto& info) { return "Width" + std::to_string(info.param.width); });

TEST(CharacterView, HitTestFindsTheHeadNotTheFeet) {
    fixtures::Folder folder;
    CharacterView view;
    view.resize(100, 100);
    view.setSheet(fixtureSheet(folder));
    EXPECT_FALSE(view.hasPixel({10, 10})); // no cell on show yet
    for (int cell : {0, 5, 11}) {
        SCOPED_TRACE(cell);
        view.setCell(cell);
        EXPECT_TRUE(view.hasPixel({10, 10}));  // head, top-left in view coordinates
        EXPECT_FALSE(view.hasPixel({10, 90})); // feet
        EXPECT_FALSE(view.hasPixel({90, 10}));
    }
    view.setCell(std::nullopt);
    EXPECT_FALSE(view.hasPixel({10, 10}));
}

TEST(CharacterView, OpaqueRegionCoversTheFigureAtTheViewSize) {
    fixtures::Folder folder;
    CharacterView view;
    view.resize(60, 60);
    view.setSheet(fixtureSheet(folder));
    view.setCell(0);
    const QRegion region = view.opaqueRegion();
    EXPECT_TRUE(region.contains(QPoint(5, 5)));
    EXPECT_TRUE(region.contains(QPoint(25, 25)));
    EXPECT_FALSE(region.contains(QPoint(5, 50)));
    EXPECT_FALSE(region.contains(QPoint(50, 5)));
}

TEST(CharacterView, DropZoneLoopsStartAndStopWithTheZone) {
    CharacterView view;
    using Z = CharacterView::DropZone;
    view.setDropZone(Z::nearby);
    view.setDropZone(Z::nearby);
    EXPECT_TRUE(view.isMarching());
    EXPECT_FALSE(view.isPulsing());
    EXPECT_EQ(view.findChildren<QVariantAnimation*>().size(), 2); // one fade, one march

    view.setDropZone(Z::ready);
    EXPECT_TRUE(view.isMarching());
    EXPECT_TRUE(view.isPulsing());
    EXPECT_FALSE(view.layers().ringDashed);

    view.setDropZone(Z::nearby);
    EXPECT_TRUE(view.isMarching());
    EXPECT_FALSE(view.isPulsing());
    EXPECT_TRUE(view.layers().ringDashed);

    view.setDropZone(Z::hidden);
    EXPECT_FALSE(view.isMarching());
    EXPECT_FALSE(view.isPulsing());
    EXPECT_EQ(view.dropZone(), Z::hidden);
}

// The view inside a top-level window, pressed and dragged with global positions.
class CharacterViewMouse : public ::testing::Test {
protected:
    void SetUp() override {
        window.setGeometry(100, 100, 120, 160);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CharacterView;
        layout->addWidget(view);
        window.show();
        QObject::connect(view, &CharacterView::dragEnded, [this] { ++dragEnded; });
        QObject::connect(view, &CharacterView::doubleClicked, [this] { ++doubleClicks; });
        QObject::connect(view, &CharacterView::contextMenuRequested, [this](QPoint p) { contextMenus << p; });
    }
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF local = view->mapFromGlobal(QPointF(global));
        // A move carries the held button in its button state, not as its button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                         : type == QEvent::MouseMove        ? Qt::MouseButtons(Qt::LeftButton)
                                                                            : Qt::MouseButtons(button);
        QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    QWidget window;
    CharacterView* view = nullptr;
    int dragEnded = 0;
    int doubleClicks = 0;
    QList<QPoint> contextMenus;
};

TEST_F(CharacterViewMouse, DraggingMovesTheWindowByThePointerDelta) {
    const QPoint origin = window.pos();
    send(QEvent::MouseButtonPress, {150, 150});
    send(QEvent::MouseMove, {175, 160}, Qt::NoButton);
    send(QEvent::MouseMove, {200, 150}, Qt::NoButton);
    EXPECT_EQ(window.pos(), origin + QPoint(50, 0));
    EXPECT_EQ(dragEnded, 0);
    send(QEvent::MouseButtonRelease, {200, 150});
    EXPECT_EQ(dragEnded, 1);
    // Moves after the release do nothing.
    send(QEvent::MouseMove, {260, 150}, Qt::NoButton);
    EXPECT_EQ(window.pos(), origin + QPoint(50, 0));
}

TEST_F(CharacterViewMouse, APlainClickReportsNothingAndADoubleClickReportsOnce) {
    send(QEvent::MouseButtonPress, {150, 150});
    send(QEvent::MouseButtonRelease, {150, 150});
    EXPECT_EQ(dragEnded, 0);
    EXPECT_EQ(doubleClicks, 0);
    send(QEvent::MouseButtonDblClick, {150, 150});
    send(QEvent::MouseButtonRelease, {150, 150});
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(dragEnded, 0);
    send(QEvent::MouseButtonPress, {160, 170}, Qt::RightButton);
    EXPECT_EQ(contextMenus, QList<QPoint>{QPoint(160, 170)});
}

TEST(CharacterViewDrop, OnlyUsableContentIsOfferedAndDropped) {
    CharacterView view;
    view.resize(100, 100);
    QList<bool> over;
    int drops = 0;
    QObject::connect(&view, &CharacterView::filesOver, [&](bool b) { over << b; });
    view.onDrop = [&](const QMimeData*) {
        ++drops;
        return true;
    };

    QMimeData unusable;
    unusable.setData(QStringLiteral("application/x-something-else"), "x");
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &unusable, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(&view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(over.isEmpty());

    QTemporaryDir dir;
    fixtures::writeFile(dir.path() + QStringLiteral("/a.txt"), "hello");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/a.txt"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(over, QList<bool>{true});

    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&view, &drop);
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(drop.isAccepted());

    view.onDrop = nullptr;
    QDropEvent untaken(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    untaken.setAccepted(false);
    QApplication::sendEvent(&view, &untaken);
    EXPECT_FALSE(untaken.isAccepted());
}

} // namespace
