#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "fixtures/CharacterFixture.h"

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
        window = std::make_unique<CharacterWindow>(std::move(fake), clock);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        view = new CharacterView;
        window->setContent(view);
        view->setSheet(sheet);
        view->setCell(0);
        window->hasPixel = [this](QPoint p) { return view->hasPixel(view->mapFrom(window.get(), p)); };
        window->figureShape = [this] { return view->opaqueRegion(); };
        window->onFileDrag = [this](bool b) { fileDrags << b; };
        window->setGeometry(200, 200, 100, 100);
        window->show();
    }
    void pointAt(QPoint p, bool pressed = false) {
        input->now = {p, pressed};
        window->look();
    }

    fixtures::Folder folder;
    CharacterLibrary library{folder.path()};
    std::shared_ptr<const CharacterSheet> sheet;
    FakeClock clock;
    FakeDesktopInput* input = nullptr;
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

TEST(CharacterWindowDragTypes, UnknownTypesCountAsDroppable) {
    EXPECT_TRUE(CharacterWindow::offersDroppable(std::nullopt));
    EXPECT_TRUE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("image/png")}));
    EXPECT_TRUE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("text/plain;charset=utf-8")}));
    EXPECT_FALSE(CharacterWindow::offersDroppable(QStringList{}));
    EXPECT_FALSE(CharacterWindow::offersDroppable(QStringList{QStringLiteral("application/x-color")}));
}

} // namespace
