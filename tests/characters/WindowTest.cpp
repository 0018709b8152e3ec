#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "fixtures/CharacterFixture.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopInput.h"
#include "support/FakePointerWatch.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// A 100 × 100 window at (200, 200) whose figure has its head in the top-left quarter; the pointer is a fake.
class CharacterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), fixtures::definition(QStringLiteral("dorak")));
        sheet = library.named(QStringLiteral("dorak"));
        auto fake = std::make_unique<FakeDesktopInput>();
        input = fake.get();
        auto fakeWatch = std::make_unique<FakePointerWatch>();
        watch = fakeWatch.get();
        watch->available = watchAvailable();
        window = std::make_unique<CharacterWindow>(std::move(fake), clock, std::move(fakeWatch));
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        view = new CharacterView;
        window->setContent(view);
        view->setSheet(sheet);
        view->setCell(0);
        window->hasPixel = [this](QPoint p) { return view->hasPixel(view->mapFrom(window.get(), p)); };
        window->figureShape = [this] { return view->opaqueRegion(); };
        QObject::connect(window.get(), &CharacterWindow::fileDragChanged, [this](bool b) { fileDrags << b; });
        window->setGeometry(200, 200, 100, 100);
        window->show();
    }
    virtual bool watchAvailable() const { return true; }
    void pointAt(QPoint p, bool pressed = false) {
        input->now = {p, pressed};
        window->look();
    }
    // The glances the timer would make with nothing changing, until the glance sleeps (false if it never does).
    bool glanceUntilAsleep() {
        for (int i = 0; i <= CharacterWindow::stillGlancesBeforeSleep + 1; ++i) {
            if (!window->isGlancing())
                return true;
            window->look();
        }
        return !window->isGlancing();
    }

    fixtures::Folder folder;
    CharacterLibrary library{folder.path()};
    std::shared_ptr<const CharacterSheet> sheet;
    FakeClock clock;
    FakeDesktopInput* input = nullptr;
    FakePointerWatch* watch = nullptr;
    std::unique_ptr<CharacterWindow> window;
    CharacterView* view = nullptr;
    QList<bool> fileDrags;
};

TEST_F(CharacterWindowTest, TakesClicksOnlyOverOpaquePixels) {
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);

    pointAt({210, 290}); // inside the frame, at the feet: transparent
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_FALSE(window->isHovered());
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);

    pointAt({210, 210}); // the head
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_EQ(input->clickThrough, false);
    EXPECT_TRUE(window->isHovered());
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 1.0);

    pointAt({150, 150}); // outside the window
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_EQ(input->clickThrough, true);
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);
}

TEST_F(CharacterWindowTest, AStillPointerSeesTheWindowMoveAndThePoseChange) {
    pointAt({210, 210});
    ASSERT_TRUE(window->isHovered());
    const int calls = input->clickThroughCalls;
    window->look(); // nothing moved: no new test
    EXPECT_EQ(input->clickThroughCalls, calls);

    window->move(300, 300);
    window->look();
    EXPECT_FALSE(window->isHovered());
    EXPECT_TRUE(window->ignoresMouseEvents());

    window->move(200, 200);
    window->look();
    ASSERT_TRUE(window->isHovered());
    view->setCell(std::nullopt); // the figure disappears under the pointer
    window->updateHover();
    EXPECT_FALSE(window->isHovered());
}

TEST_F(CharacterWindowTest, PressingFreezesTheHoverState) {
    pointAt({210, 210});
    ASSERT_TRUE(window->isHovered());
    pointAt({150, 150}, /*pressed=*/true);
    window->updateHover();
    EXPECT_TRUE(window->isHovered());
    EXPECT_FALSE(window->ignoresMouseEvents());
}

TEST_F(CharacterWindowTest, ReportsAFileDragFromAnywhereUntilTheButtonsAreReleased) {
    pointAt({50, 50});
    input->types = QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
    // Pressing alone, however long, is no drag.
    for (int i = 0; i < 30; ++i)
        pointAt({60 + i, 50}, true);
    EXPECT_TRUE(fileDrags.isEmpty());

    input->changeCount += 1; // another application took the drag selection
    pointAt({90, 60}, true);
    EXPECT_EQ(fileDrags, QList<bool>{true});
    EXPECT_TRUE(window->isFileDragActive());
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 1.0);
    pointAt({100, 60}, true);
    EXPECT_EQ(fileDrags.size(), 1);

    pointAt({100, 60}); // released
    EXPECT_EQ(fileDrags, (QList<bool>{true, false}));
    EXPECT_FALSE(window->isFileDragActive());
    EXPECT_TRUE(window->ignoresMouseEvents()); // the hover test ran again
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);

    // A drag selection taken while the buttons were up is not a new drag at the next press.
    input->changeCount += 1;
    pointAt({100, 61});
    pointAt({100, 62}, true);
    EXPECT_EQ(fileDrags.size(), 2);
}

TEST_F(CharacterWindowTest, IgnoresDragsOfContentThatCannotBeDropped) {
    input->types = QStringList{QStringLiteral("application/x-color")};
    pointAt({50, 50});
    input->changeCount += 1;
    pointAt({60, 50}, true);
    EXPECT_TRUE(fileDrags.isEmpty());
    EXPECT_FALSE(window->isFileDragActive());
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);
}

TEST_F(CharacterWindowTest, ShapesTheWindowOnlyWithoutACompositor) {
    EXPECT_FALSE(input->shape.has_value());
    input->compositor = false;
    clock.advance(std::chrono::seconds(3));
    window->updateShape();
    ASSERT_TRUE(input->shape.has_value());
    EXPECT_TRUE(input->shape->contains(QPoint(10, 10)));
    EXPECT_FALSE(input->shape->contains(QPoint(10, 90)));
    const int calls = input->shapeCalls;
    window->updateShape(); // same pose: nothing to send
    EXPECT_EQ(input->shapeCalls, calls);
    // A compositor that starts later gets the full rectangle back.
    input->compositor = true;
    clock.advance(std::chrono::seconds(3));
    window->updateShape();
    EXPECT_EQ(input->shapeCalls, calls + 1);
    EXPECT_FALSE(input->shape.has_value());
}

TEST_F(CharacterWindowTest, WithoutACompositorAPoseWithNoCellShowsNothing) {
    input->compositor = false;
    clock.advance(std::chrono::seconds(3));
    window->updateShape();
    ASSERT_TRUE(input->shape.has_value());
    ASSERT_FALSE(input->shape->isEmpty());
    // A step without a cell: the last figure's outline must not stay up, unpainted (black where nothing composites).
    view->setCell(std::nullopt);
    window->updateHover();
    ASSERT_TRUE(input->shape.has_value());
    EXPECT_TRUE(input->shape->isEmpty());
    view->setCell(0);
    window->updateHover();
    EXPECT_TRUE(input->shape->contains(QPoint(10, 10)));
}

TEST_F(CharacterWindowTest, AShapeLeftFromBeforeAHideIsClearedWhenACompositorStartedMeanwhile) {
    input->compositor = false;
    clock.advance(std::chrono::seconds(3));
    window->updateShape();
    ASSERT_TRUE(input->shape.has_value());
    window->hide(); // the X window keeps its shape while unmapped
    input->compositor = true;
    clock.advance(std::chrono::seconds(3));
    window->show();
    EXPECT_FALSE(input->shape.has_value()); // the full rectangle again, or later poses stay clipped to the old one
}

TEST_F(CharacterWindowTest, TheGlanceSleepsWhileNothingMovesAndAnyChangeWakesIt) {
    pointAt({150, 150});
    ASSERT_TRUE(window->isGlancing()); // showing woke it
    // A moving pointer keeps it awake, however long.
    for (int i = 0; i < 3 * CharacterWindow::stillGlancesBeforeSleep; ++i)
        pointAt({150 + i, 150});
    EXPECT_TRUE(window->isGlancing());
    ASSERT_TRUE(glanceUntilAsleep());
    EXPECT_TRUE(watch->isArmed());

    // The pointer moves onto the head: the report wakes the glance, which looks at once.
    input->now = {{210, 210}, false};
    watch->stir();
    EXPECT_TRUE(window->isGlancing());
    EXPECT_FALSE(watch->isArmed());
    EXPECT_TRUE(window->isHovered());
    EXPECT_FALSE(window->ignoresMouseEvents());

    // The window moves away under the still pointer: no report comes, its own move wakes the glance.
    ASSERT_TRUE(glanceUntilAsleep());
    window->move(300, 300);
    EXPECT_TRUE(window->isGlancing());
    EXPECT_FALSE(window->isHovered());
    EXPECT_TRUE(window->ignoresMouseEvents());

    // Hidden, nothing is followed; shown again, the glance is back.
    window->hide();
    EXPECT_FALSE(window->isGlancing());
    EXPECT_FALSE(watch->isArmed());
    window->show();
    EXPECT_TRUE(window->isGlancing());
}

TEST_F(CharacterWindowTest, AChangeJustBeforeTheGlanceSleepsIsNotLost) {
    pointAt({150, 150});
    // The pointer reaches the head after the last still glance but before the watch listens: no report will come.
    watch->onArm = [this] { input->now = {{210, 210}, false}; };
    window->look();
    for (int i = 0; i < CharacterWindow::stillGlancesBeforeSleep && watch->arms == 0; ++i)
        window->look();
    ASSERT_EQ(watch->arms, 1);
    watch->onArm = nullptr;
    EXPECT_TRUE(window->isGlancing());
    EXPECT_FALSE(watch->isArmed());
    window->look();
    EXPECT_TRUE(window->isHovered());
}

TEST_F(CharacterWindowTest, AFileDragHeldStillSleepsAndItsReleaseIsReported) {
    pointAt({50, 50});
    input->types = QStringList{QStringLiteral("text/uri-list")};
    input->changeCount += 1;
    pointAt({60, 50}, true);
    ASSERT_EQ(fileDrags, QList<bool>{true});
    ASSERT_TRUE(glanceUntilAsleep()); // the button stays down, nothing moves
    EXPECT_TRUE(window->isFileDragActive());
    input->now = {{60, 50}, false};
    watch->stir(); // the release
    EXPECT_EQ(fileDrags, (QList<bool>{true, false}));
    EXPECT_DOUBLE_EQ(window->alphaTarget(), 0.5);

    // A new drag taken while the pointer rests wakes the glance too.
    ASSERT_TRUE(glanceUntilAsleep());
    input->now = {{60, 50}, true};
    input->changeCount += 1;
    watch->stir();
    EXPECT_EQ(fileDrags, (QList<bool>{true, false, true}));
}

// Where nothing reports pointer changes, the glance runs for the window's lifetime.
class CharacterWindowWithoutWatch : public CharacterWindowTest {
protected:
    bool watchAvailable() const override { return false; }
};

TEST_F(CharacterWindowWithoutWatch, GlancesWithoutPause) {
    pointAt({150, 150});
    EXPECT_FALSE(glanceUntilAsleep());
    EXPECT_EQ(watch->arms, 0);
    window->hide();
    window->look();
    EXPECT_TRUE(window->isGlancing());
}

TEST(CharacterWindowDragTypes, UnknownTypesCountAsDroppable) {
    EXPECT_TRUE(CharacterWindow::offersDroppable(std::nullopt));
    EXPECT_TRUE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("image/png")}));
    EXPECT_TRUE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("text/plain;charset=utf-8")}));
    EXPECT_FALSE(CharacterWindow::offersDroppable(QStringList{}));
    EXPECT_FALSE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("application/x-color")}));
}

} // namespace
