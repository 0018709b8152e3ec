#include "StageFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

using StageCore = StageTest;

TEST_F(StageCore, FirstAppearanceBringsOnTheLastPersonaUsedWithShow) {
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("temsa"));
    EXPECT_TRUE(stage->player().isHidden());
    window->show();
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(shows("Show"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TEMSA"));
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::temsa);

    // Showing the window again changes nothing.
    window->hide();
    window->show();
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
}

TEST_F(StageCore, AnUnknownLastPersonaFallsBackToTheFirstCharacter) {
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("gone"));
    window->show();
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(Settings::value(SettingsKey::lastUsedAgent), QStringLiteral("dorak"));
}

// A character whose sheet does not load (its definition is broken) stands among the others.
class StageBrokenCharacter : public StageTest {
protected:
    void writeCharacters() override {
        StageTest::writeCharacters();
        QJsonObject broken = definition(QStringLiteral("temsa"));
        broken.insert(QStringLiteral("columns"), 0);
        fixtures::writeCharacter(folder.path(), QStringLiteral("temsa"), broken);
        fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), broken);
    }
};

TEST_F(StageBrokenCharacter, TheNextCharacterThatLoadsStandsInAndTheUserIsTold) {
    // The stored one and the first both fail.
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("temsa"));
    window->show();
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("rulo"));
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_EQ(state().message, QStringLiteral("Could not load: temsa, dorak. RULO stands in."));
}

TEST_F(StageCore, TwoBringOnsDuringOneHideGoToTheLatestTargetAndRunBothArrivalsInOrder) {
    showStage();
    QStringList arrivals;
    stage->bringOn(QStringLiteral("temsa"), [&] { arrivals << QStringLiteral("first"); });
    EXPECT_TRUE(shows("Hide"));
    EXPECT_EQ(stage->nextCharacter(), QStringLiteral("rulo")) << "the next after the hand-over's target";
    scheduler.advance(100ms);
    stage->bringOn(QStringLiteral("rulo"), [&] { arrivals << QStringLiteral("second"); });
    EXPECT_EQ(stage->handOverTarget(), QStringLiteral("rulo"));
    EXPECT_EQ(onStage(), QStringLiteral("dorak")) << "the running Hide goes on";

    scheduler.advance(100ms); // Hide ends: the latest target steps in with Show
    EXPECT_EQ(onStage(), QStringLiteral("rulo"));
    EXPECT_FALSE(stage->isHandOverRunning());
    EXPECT_TRUE(shows("Show"));
    EXPECT_TRUE(arrivals.isEmpty()) << "arrivals wait for the new character's Show";
    EXPECT_TRUE(window->isVisible()) << "the window stays on screen through a hand-over";

    scheduler.advance(200ms);
    EXPECT_EQ(arrivals, (QStringList{"first", "second"}));
    scheduler.advance(2s); // the late runs of both animations find their continuations spent
    EXPECT_EQ(arrivals.size(), 2);
    EXPECT_EQ(Settings::value(SettingsKey::lastUsedAgent), QStringLiteral("rulo"));
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::rulo);
}

TEST_F(StageCore, ACutShortAnimationStillContinuesOnceAtItsNominalEndPlusTheCap) {
    showStage();
    int runs = 0;
    stage->play(QStringLiteral("Hide"), [&] { ++runs; });
    scheduler.advance(50ms);
    stage->player().play({QStringLiteral("Wave")}); // replaces Hide: its completion never comes
    scheduler.advance(200ms + 299ms - 50ms);
    EXPECT_EQ(runs, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(runs, 1);
    scheduler.advance(5s);
    EXPECT_EQ(runs, 1);

    // Played to its end, it runs at the end and not again at the cap.
    int ended = 0;
    stage->play(QStringLiteral("Hide"), [&] { ++ended; });
    scheduler.advance(200ms);
    EXPECT_EQ(ended, 1);
    scheduler.advance(1s);
    EXPECT_EQ(ended, 1);

    // An animation the character lacks continues at once.
    int missing = 0;
    stage->play(QStringLiteral("NoSuchAnimation"), [&] { ++missing; });
    EXPECT_EQ(missing, 1);
    scheduler.advance(1s);
    EXPECT_EQ(missing, 1);
}

TEST_F(StageCore, BringingOnTheHiddenCharacterOnStageMakesItAppearAndContinuesAtOnce) {
    showStage();
    stage->player().delegate()->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isHidden());
    ASSERT_FALSE(window->isVisible());

    bool arrived = false;
    stage->bringOn(QStringLiteral("dorak"), [&] { arrived = true; });
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shows("Show"));
    EXPECT_FALSE(stage->isHandOverRunning());
}

TEST_F(StageCore, BringingOnTheCharacterOnStageLeavesTheKeyboardWithTheUsersWindow) {
    showStage();
    QWidget other;
    other.setGeometry(600, 100, 200, 100);
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    if (QApplication::activeWindow() != &other)
        GTEST_SKIP() << "this platform plugin does not activate windows";

    // An automatic prompt of the persona on stage: what the user types must not land on the character.
    bool arrived = false;
    stage->bringOn(QStringLiteral("dorak"), [&] { arrived = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(QApplication::activeWindow(), &other);
    stage->appear(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StageCore, BringingOnAnotherCharacterWhileHiddenSwitchesWithoutAHandOver) {
    showStage();
    stage->player().delegate()->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    bool arrived = false;
    stage->bringOn(QStringLiteral("rulo"), [&] { arrived = true; });
    EXPECT_TRUE(arrived);
    EXPECT_EQ(onStage(), QStringLiteral("rulo"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shows("Show"));
}

TEST_F(StageCore, AnUnavailableCharacterOnlyRunsTheContinuation) {
    showStage();
    bool arrived = false;
    stage->bringOn(QStringLiteral("nobody"), [&] { arrived = true; });
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(stage->isHandOverRunning());
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
}

TEST_F(StageCore, NextCharacterFollowsTheListAndWraps) {
    showStage();
    EXPECT_EQ(stage->nextCharacter(), QStringLiteral("temsa"));
    stage->bringOn(QStringLiteral("rulo"));
    scheduler.advance(1s);
    ASSERT_EQ(onStage(), QStringLiteral("rulo"));
    EXPECT_EQ(stage->nextCharacter(), QStringLiteral("dorak"));
    stage->bringOn(QStringLiteral("temsa"));
    EXPECT_EQ(stage->nextCharacter(), QStringLiteral("rulo")) << "during a hand-over to temsa";
}

TEST_F(StageCore, KeysActOnTheStageAndEveryKeyCountsAsInteraction) {
    showStage();
    stage->openChat(false);
    ASSERT_TRUE(stage->balloonPanel());

    clock.advance(10s);
    EXPECT_FALSE(stage->keyDown(Qt::Key_A));
    EXPECT_EQ(stage->player().lastInteraction(), clock.monotonic());

    EXPECT_TRUE(stage->keyDown(Qt::Key_Escape));
    EXPECT_FALSE(stage->balloonPanel());

    scheduler.advance(1s);
    EXPECT_TRUE(stage->keyDown(Qt::Key_Space));
    EXPECT_TRUE(stage->player().isPlaying());
    scheduler.advance(1s);

    // Return, as a real key press on the character, hands over to the next character.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(stage->characterView(), &press);
    EXPECT_EQ(stage->handOverTarget(), QStringLiteral("temsa"));
}

struct StageWithOneCharacter : StageTest {
    QStringList ids() const override { return {QStringLiteral("dorak")}; }
};

TEST_F(StageWithOneCharacter, ReturnBringsOnTheSameCharacterWithoutAHandOver) {
    showStage();
    EXPECT_EQ(stage->nextCharacter(), QStringLiteral("dorak"));
    stage->keyDown(Qt::Key_Return);
    EXPECT_FALSE(stage->isHandOverRunning());
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
}

struct StageWithoutCharacters : StageTest {
    QStringList ids() const override { return {}; }
};

TEST_F(StageWithoutCharacters, NothingComesOnAndTheNextCharacterIsEmpty) {
    window->show();
    EXPECT_FALSE(stage->player().sheet());
    EXPECT_EQ(stage->nextCharacter(), QString());
    bool arrived = false;
    stage->bringOn(stage->nextCharacter(), [&] { arrived = true; });
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(stage->isHandOverRunning());
}

// "rulo" is listed (it has its definition) but fails to load (no atlas).
struct StageWithABrokenCharacter : StageTest {
    void writeCharacters() override {
        fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), definition(QStringLiteral("dorak")));
        fixtures::writeCharacter(folder.path(), QStringLiteral("rulo"), definition(QStringLiteral("rulo")), QImage());
    }
};

TEST_F(StageWithABrokenCharacter, AFailedStepInRunsEveryArrivalAndKeepsTheOldCharacter) {
    showStage();
    ASSERT_TRUE(library->available().contains(QStringLiteral("rulo")));
    QStringList arrivals;
    stage->bringOn(QStringLiteral("rulo"), [&] { arrivals << QStringLiteral("a"); });
    stage->bringOn(QStringLiteral("rulo"), [&] { arrivals << QStringLiteral("b"); });
    scheduler.advance(200ms);
    EXPECT_EQ(arrivals, (QStringList{"a", "b"}));
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(stage->isHandOverRunning());
}

// ---- geometry ----

struct MoveCase {
    const char* name;
    double distance;
    std::chrono::milliseconds duration;
};

class MoveDuration : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveDuration, FollowsTheDistanceWithinItsBounds) {
    EXPECT_EQ(StageViewController::moveDuration(GetParam().distance), GetParam().duration);
}

INSTANTIATE_TEST_SUITE_P(Stage, MoveDuration,
                         ::testing::Values(MoveCase{"short_is_kept_at_the_floor", 100, 300ms},
                                           MoveCase{"middle_is_distance_over_500", 1000, 2000ms},
                                           MoveCase{"long_is_kept_at_the_ceiling", 5000, 3000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    QRectF current; // bottom-left coordinates
    std::optional<QRectF> visible;
    QSizeF size;
    QRectF expected;
};

class SizedFrame : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizedFrame, KeepsTheMiddleAndBottomAndStaysInsideTheVisibleFrame) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(StageViewController::sizedFrame(c.current, c.visible, c.size.width(), c.size.height()), c.expected);
}

const QRectF screenArea(0, 40, 800, 560); // a panel along the bottom

INSTANTIATE_TEST_SUITE_P(
    Stage, SizedFrame,
    ::testing::Values(
        SizeCase{"centred_on_the_old_middle", {300, 200, 100, 100}, screenArea, {240, 320}, {230, 200, 240, 320}},
        SizeCase{"pulled_in_on_the_left", {0, 200, 100, 100}, screenArea, {240, 320}, {0, 200, 240, 320}},
        SizeCase{"pulled_in_on_the_right", {700, 200, 100, 100}, screenArea, {240, 320}, {560, 200, 240, 320}},
        SizeCase{"pulled_down_below_the_top", {300, 400, 100, 100}, screenArea, {240, 320}, {230, 280, 240, 320}},
        SizeCase{"lifted_onto_the_visible_bottom", {300, 10, 100, 100}, screenArea, {100, 100}, {300, 40, 100, 100}},
        SizeCase{"a_frame_without_width_keeps_its_x", {300, 200, 0, 0}, screenArea, {100, 100}, {300, 200, 100, 100}},
        SizeCase{"without_a_screen_nothing_is_clamped",
                 {-50, -60, 100, 100},
                 std::nullopt,
                 {100, 100},
                 {-50, -60, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

double desktopHeight() {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return g.y() + g.height();
}

TEST_F(StageCore, MoveTakesABottomLeftOriginAndAnimatesByDistance) {
    showStage();
    const double h = desktopHeight();
    const QPointF origin(300, h - 300); // the window's bottom-left corner, y running up

    clock.advance(10s);
    stage->move(origin + QPointF(0.3, 0.4));
    EXPECT_TRUE(frames.empty()) << "half a point does not move";
    EXPECT_EQ(stage->player().lastInteraction(), clock.monotonic()) << "but counts as interaction";

    stage->move(origin + QPointF(60, 80));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].duration, 300ms);
    EXPECT_EQ(frames[0].target, QRect(360, 120, 100, 100)) << "80 points up is 80 pixels less from the top";

    stage->move(QPointF(360 + 600, h - 220 - 800));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].duration, 2000ms);
}

TEST_F(StageCore, WithoutAWindowMovingAndSizingDoNothing) {
    StageViewController::Services services;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.library = library.get();
    services.animateFrame = [this](QWidget*, QRect frame, std::chrono::milliseconds d, std::function<void()>) {
        frames.push_back({frame, d});
    };
    StageViewController loose(std::move(services));
    loose.move(QPointF(500, 500));
    loose.applySize(*library->named(QStringLiteral("dorak")));
    EXPECT_TRUE(frames.empty());
}

struct StageWithABigCharacter : StageTest {
    QStringList ids() const override { return {QStringLiteral("dorak")}; }
    void writeCharacters() override {
        fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), definition(QStringLiteral("dorak"), 120, 160));
    }
};

TEST_F(StageWithABigCharacter, ScaleResizesAroundTheOldMiddleAndBottomEdge) {
    window->setGeometry(300, 350, 120, 160);
    showStage();
    ASSERT_EQ(window->geometry(), QRect(300, 350, 120, 160));
    Settings::setValue(SettingsKey::scale, 2.0);
    emit SettingsNotifier::shared().settingsDidChange();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().target, QRect(240, 190, 240, 320));
    EXPECT_EQ(window->geometry().bottom(), QRect(300, 350, 120, 160).bottom());

    // A scale of 0 counts as 1.
    Settings::setValue(SettingsKey::scale, 0.0);
    emit SettingsNotifier::shared().settingsDidChange();
    EXPECT_EQ(window->geometry().size(), QSize(120, 160));
}

} // namespace
