#include "characters/CharacterPlayer.h"
#include "characters/CharacterView.h"
#include "fixtures/CharacterFixture.h"
#include "support/FakeClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeech.h"
#include "support/characters/FakeScheduler.h"
#include "workspace/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QJsonArray>

using namespace std::chrono_literals;

namespace {

class RecordingDelegate final : public CharacterPlayerDelegate {
public:
    QStringList calls;
    std::optional<int> cellAtWillSwitch;
    void playerWantsToAppear(CharacterPlayer&) override { calls << QStringLiteral("appear"); }
    void playerWantsToDisappear(CharacterPlayer&) override { calls << QStringLiteral("disappear"); }
    void playerWillSwitchTo(CharacterPlayer& p, const CharacterSheet& s) override {
        calls << QStringLiteral("will ") + s.id();
        cellAtWillSwitch = p.view().cell();
    }
    void playerDidSwitchTo(CharacterPlayer&, const CharacterSheet& s) override {
        calls << QStringLiteral("did ") + s.id();
    }
};

// A player on a fake clock and scheduler over a fixture folder; every shown cell is recorded.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::setValue(SettingsKey::isMuted, false);
        Settings::setValue(SettingsKey::idleAnimations, true);
        QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
        auto animations = def[QStringLiteral("animations")].toObject();
        QJsonArray ten;
        for (int i = 0; i < 10; ++i)
            ten.append(fixtures::step(i, 100, i == 1 ? QStringLiteral("wave") : QString()));
        animations[QStringLiteral("Thinking")] = ten;
        animations[QStringLiteral("Timing")] =
            QJsonArray{fixtures::step(1, 40), fixtures::step(2, 0), fixtures::step(3, 500), fixtures::step(4, 50)};
        def[QStringLiteral("animations")] = animations;
        fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), def);
        fixtures::writeCharacter(folder.path(), QStringLiteral("temsa"), fixtures::definition(QStringLiteral("temsa")));

        auto fakeSounds = std::make_unique<FakeSoundPlayer>();
        soundLog = fakeSounds->log;
        sounds = fakeSounds.get();
        CharacterPlayer::Services services;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.library = &library;
        services.sounds = std::move(fakeSounds);
        services.speech = std::make_unique<FakeSpeech>();
        services.random = [this] { return random; };
        player = std::make_unique<CharacterPlayer>(view, std::move(services));
        QObject::connect(&view, &CharacterView::poseChanged, [this] { shown.push_back(view.cell()); });
    }

    void load() {
        ASSERT_TRUE(player->switchTo(QStringLiteral("dorak")));
        shown.clear();
    }

    // Delays between the shown steps, read from the scheduler as each step is posted.
    std::vector<std::chrono::milliseconds> stepDelays(int steps) {
        std::vector<std::chrono::milliseconds> out;
        for (int i = 0; i < steps; ++i) {
            const auto pending = scheduler.pending();
            if (pending.empty())
                break;
            out.push_back(pending.front());
            scheduler.advance(pending.front());
        }
        return out;
    }

    fixtures::Folder folder;
    CharacterLibrary library{folder.path()};
    FakeClock clock;
    FakeScheduler scheduler{clock};
    CharacterView view;
    FakeSoundPlayer* sounds = nullptr;
    std::shared_ptr<FakeSoundPlayer::Log> soundLog;
    double random = 0;
    std::unique_ptr<CharacterPlayer> player;
    std::vector<std::optional<int>> shown;
};

TEST_F(PlayerTest, StepDurationsWithTheFloor) {
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Timing")}));
    EXPECT_EQ(stepDelays(4), (std::vector<std::chrono::milliseconds>{40ms, 10ms, 500ms, 50ms}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(shown, (std::vector<std::optional<int>>{1, 2, 3, 4}));
}

TEST_F(PlayerTest, WindingDownCapsEveryLaterStep) {
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Timing")}, /*loops=*/true));
    int calls = 0;
    player->stop([&] { ++calls; });
    // The first step was already posted at its own length; the rest are capped at 90 ms.
    EXPECT_EQ(stepDelays(4), (std::vector<std::chrono::milliseconds>{40ms, 10ms, 90ms, 50ms}));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PlayerTest, StoppingALoopPlaysOutItsPassFastAndCompletesOnce) {
    load();
    int first = 0;
    int stopped = 0;
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true, [&] { ++first; }));
    scheduler.advance(250ms); // steps 0, 1, 2 shown; position 3
    ASSERT_EQ(shown.size(), 3u);
    player->stop([&] { ++stopped; });
    scheduler.advance(50ms); // the step on show ends at its own length
    scheduler.advance(7 * 90ms);
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.back(), 9);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(stopped, 1);
    scheduler.advance(10s);
    EXPECT_EQ(shown.size(), 10u); // no further pass
    EXPECT_EQ(stopped, 1);
}

TEST_F(PlayerTest, StopWithNothingPlayingCompletesAtOnce) {
    load();
    int calls = 0;
    player->stop([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST_F(PlayerTest, AReplacedRunNeverCallsItsCompletion) {
    load();
    int replaced = 0;
    int second = 0;
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true, [&] { ++replaced; }));
    scheduler.advance(150ms);
    player->stop([&] { ++replaced; });
    ASSERT_TRUE(player->play({QStringLiteral("Wave")}, false, [&] { ++second; }));
    scheduler.advance(10s);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(shown.back(), 0); // Wave's last cell stays on show
}

TEST_F(PlayerTest, SoundsPlayOnTheFirstPassOnly) {
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true));
    scheduler.advance(3000ms); // three passes
    ASSERT_EQ(soundLog->played.size(), 1);
    EXPECT_EQ(soundLog->played.first(), folder.path() + QStringLiteral("/Sounds/wave.mp3"));
    EXPECT_EQ(soundLog->loaded.size(), 1); // made once, rewound for each play
    player->play({QStringLiteral("Wave")});
    player->play({QStringLiteral("Wave")});
    EXPECT_EQ(soundLog->played.size(), 3);
    EXPECT_EQ(soundLog->loaded.size(), 1);
}

TEST_F(PlayerTest, OnlyARegularFileIsTakenAsASound) {
    // A pipe in the sound's place would hold the player on its first read.
    const QString path = folder.path() + QStringLiteral("/Sounds/wave.mp3");
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Wave")}));
    scheduler.advance(1s);
    EXPECT_TRUE(soundLog->loaded.isEmpty());
    EXPECT_TRUE(soundLog->played.isEmpty());
}

TEST_F(PlayerTest, MutingSilencesLaterStepsButKeepsTheirTiming) {
    load();
    player->setMuted(true);
    ASSERT_TRUE(player->play({QStringLiteral("Wave")}));
    EXPECT_EQ(stepDelays(3), (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));
    EXPECT_TRUE(soundLog->played.isEmpty());
    player->setMuted(false);
    player->play({QStringLiteral("Wave")});
    EXPECT_EQ(soundLog->played.size(), 1);
}

TEST_F(PlayerTest, AMissingSoundIsTriedAgainLaterAndTheAnimationGoesOn) {
    load();
    sounds->failLoads = true;
    ASSERT_TRUE(player->play({QStringLiteral("Wave")}));
    scheduler.advance(1s);
    EXPECT_EQ(shown.size(), 3u);
    sounds->failLoads = false;
    player->play({QStringLiteral("Wave")});
    EXPECT_EQ(soundLog->played.size(), 1);
}

TEST_F(PlayerTest, PlaysTheFirstDefinedNameOrCompletesAtOnce) {
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Thinking2"), QStringLiteral("Think"), QStringLiteral("Processing")}));
    EXPECT_EQ(shown, (std::vector<std::optional<int>>{4}));
    int calls = 0;
    EXPECT_FALSE(player->play({QStringLiteral("Greeting"), QStringLiteral("Nope")}, false, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(player->isPlaying()); // Processing goes on
    scheduler.advance(40ms);
    EXPECT_EQ(shown.back(), 5);
}

TEST_F(PlayerTest, WithoutACharacterNothingPlays) {
    int calls = 0;
    EXPECT_FALSE(player->play({QStringLiteral("Show")}, false, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    player->playSomething();
    EXPECT_TRUE(scheduler.pending().size() == 1); // only the idle check
}

TEST_F(PlayerTest, SwitchingInstallsTheRestPoseBetweenTheDelegateCalls) {
    RecordingDelegate delegate;
    player->setDelegate(&delegate);
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true, [] { FAIL() << "cancelled runs never complete"; }));
    ASSERT_TRUE(player->switchTo(QStringLiteral("temsa")));
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("will dorak"), QStringLiteral("did dorak"),
                                           QStringLiteral("will temsa"), QStringLiteral("did temsa")}));
    EXPECT_EQ(delegate.cellAtWillSwitch, 0); // the old pose was still up when asked
    EXPECT_EQ(player->sheet()->id(), QStringLiteral("temsa"));
    EXPECT_EQ(view.sheet(), player->sheet());
    EXPECT_EQ(view.cell(), 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->isHidden()); // switching does not show the character
    scheduler.advance(10s);

    EXPECT_FALSE(player->switchTo(QStringLiteral("zeta")));
    EXPECT_EQ(player->sheet()->id(), QStringLiteral("temsa"));
    EXPECT_EQ(delegate.calls.size(), 4);
}

// Only the character on stage stays decoded: the one that leaves is let go and, decoded again when it returns
// (prepared during its Hide or not), it is the same picture and the same hover mask.
TEST_F(PlayerTest, ASheetThatLeavesIsLetGoAndComesBackTheSame) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "loaded at the switch");
        ASSERT_TRUE(player->switchTo(QStringLiteral("dorak")));
        const std::weak_ptr<const CharacterSheet> first = player->sheet();
        const QImage atlas = player->sheet()->atlas().copy();
        const std::vector<uint8_t> mask = player->sheet()->mask();

        ASSERT_TRUE(player->switchTo(QStringLiteral("temsa")));
        EXPECT_TRUE(first.expired());
        EXPECT_EQ(library.named(QStringLiteral("temsa")), player->sheet()); // the one on stage is shared, not reloaded

        if (prepared)
            library.prepare(QStringLiteral("dorak"));
        ASSERT_TRUE(player->switchTo(QStringLiteral("dorak")));
        EXPECT_EQ(player->sheet()->atlas(), atlas);
        EXPECT_EQ(player->sheet()->mask(), mask);
        EXPECT_EQ(view.sheet(), player->sheet());
        ASSERT_TRUE(player->switchTo(QStringLiteral("temsa")));
    }
}

// A preparation the switch never takes (the target changed during the Hide) is dropped for the newer one, and
// one that fails answers as a plain load would.
TEST_F(PlayerTest, OnlyTheLatestPreparationIsKept) {
    ASSERT_TRUE(player->switchTo(QStringLiteral("dorak")));
    library.prepare(QStringLiteral("temsa"));
    library.prepare(QStringLiteral("zeta"));
    EXPECT_FALSE(player->switchTo(QStringLiteral("zeta")));
    EXPECT_EQ(player->sheet()->id(), QStringLiteral("dorak"));
    library.prepare(QStringLiteral("dorak")); // on stage already: nothing to decode
    ASSERT_TRUE(player->switchTo(QStringLiteral("temsa")));
    EXPECT_EQ(player->sheet()->id(), QStringLiteral("temsa"));
}

TEST_F(PlayerTest, ADelegateThatGoesAwayIsNoLongerCalled) {
    auto delegate = std::make_unique<RecordingDelegate>();
    player->setDelegate(delegate.get());
    EXPECT_EQ(player->delegate(), delegate.get());
    delegate.reset();
    EXPECT_EQ(player->delegate(), nullptr);
    EXPECT_TRUE(player->switchTo(QStringLiteral("temsa"))); // no call into the freed delegate
}

TEST_F(PlayerTest, AReleasedPlayerStopsAnimating) {
    load();
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true));
    player->scheduleIdle(1s);
    player.reset();
    scheduler.advance(60s); // nothing left to run into a freed player
    EXPECT_TRUE(scheduler.pending().empty());
}

TEST_F(PlayerTest, PlaySomethingPicksAPlayfulAnimationAndRearmsTheIdleCheck) {
    load();
    player->setHidden(false);
    clock.advance(500s);
    random = 0.99; // the last of Greeting, Processing, Thinking, Timing, Wave
    player->playSomething();
    EXPECT_EQ(shown, (std::vector<std::optional<int>>{2}));
    EXPECT_EQ(player->lastInteraction(), clock.monotonic());
    // The idle check comes 30 seconds later and, the user having just poked, picks from the first tier.
    shown.clear();
    scheduler.advance(30s - 1ms);
    EXPECT_EQ(shown.size(), 2u); // the rest of Wave, no idle animation yet
    scheduler.advance(1ms);
    EXPECT_EQ(shown.back(), 6);
}

struct IdleCase {
    const char* name;
    std::chrono::seconds alone;
    int expectedCell; // first cell of the chosen idle animation
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class PlayerIdleTier : public PlayerTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(PlayerIdleTier, PicksTheTierByTimeAlone) {
    load();
    player->setHidden(false);
    clock.advance(GetParam().alone);
    player->scheduleIdle(0ms);
    scheduler.advance(0ms);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), GetParam().expectedCell);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerIdleTier,
                         ::testing::Values(IdleCase{"Recent", 60s, 6}, IdleCase{"At120Seconds", 120s, 6},
                                           IdleCase{"After200Seconds", 200s, 7}, IdleCase{"At300Seconds", 300s, 7},
                                           IdleCase{"After301Seconds", 301s, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, AOneTierCharacterAlwaysIdlesFromThatTier) {
    QJsonObject def = fixtures::definition(QStringLiteral("rulo"));
    def[QStringLiteral("idle")] = QJsonArray{QJsonArray{}, QJsonArray{QStringLiteral("IdleYawn")}};
    fixtures::writeCharacter(folder.path(), QStringLiteral("rulo"), def);
    ASSERT_TRUE(player->switchTo(QStringLiteral("rulo")));
    player->setHidden(false);
    for (auto alone : {10s, 400s}) {
        shown.clear();
        clock.advance(alone);
        player->scheduleIdle(0ms);
        scheduler.advance(0ms);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 7);
        scheduler.advance(1s); // let it finish
    }
}

TEST_F(PlayerTest, IdleChecksComeBackOnTheirRetryDelays) {
    load();
    player->setHidden(false);
    // Busy: every 5 seconds.
    ASSERT_TRUE(player->play({QStringLiteral("Thinking")}, true));
    player->scheduleIdle(0ms);
    scheduler.advance(0ms);
    auto pending = scheduler.pending();
    EXPECT_NE(std::find(pending.begin(), pending.end(), 5s), pending.end());
    player->stop();
    scheduler.advance(2s);
    ASSERT_FALSE(player->isPlaying());

    // Hidden or switched off: every 30 seconds, and nothing plays.
    player->setHidden(true);
    player->scheduleIdle(0ms);
    shown.clear();
    scheduler.advance(0ms);
    EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{30s});
    player->setHidden(false);
    Settings::setValue(SettingsKey::idleAnimations, false);
    scheduler.advance(30s);
    EXPECT_EQ(scheduler.pending(), std::vector<std::chrono::milliseconds>{30s});
    EXPECT_TRUE(shown.empty());

    // After an idle animation: a random 12 to 30 seconds.
    Settings::setValue(SettingsKey::idleAnimations, true);
    random = 0;
    scheduler.advance(30s);
    EXPECT_EQ(scheduler.pending().back(), 12s);
    scheduler.advance(1s); // the idle animation ends
    random = 1;
    scheduler.advance(11s);
    EXPECT_EQ(scheduler.pending().back(), 30s);
}

TEST_F(PlayerTest, OnlyTheLatestIdleCheckRuns) {
    load();
    player->setHidden(false);
    player->scheduleIdle(5s);
    player->scheduleIdle(20s);
    scheduler.advance(19s);
    EXPECT_TRUE(shown.empty());
    scheduler.advance(1s);
    EXPECT_FALSE(shown.empty());
}

} // namespace

namespace {

// The real main-thread scheduler: work that replaces its own handle from inside its callback must still run.
TEST(MainScheduler, WorkPostedFromInsideWorkSurvivesTheOldHandle) {
    std::unique_ptr<DelayedWork> next;
    int runs = 0;
    std::function<void()> step = [&] {
        if (++runs < 5)
            next = Scheduler::main().after(std::chrono::milliseconds(0), step);
    };
    next = Scheduler::main().after(std::chrono::milliseconds(0), step);
    auto cancelled = Scheduler::main().after(std::chrono::milliseconds(0), [&] { runs += 100; });
    cancelled.reset();
    for (int i = 0; i < 1000 && runs < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 5);
}

} // namespace

namespace {

// The view can go before its player (its window closed and deleted): pending steps must not reach it.
TEST(PlayerLifetime, AViewDeletedMidRunStopsTheRun) {
    fixtures::Folder folder;
    fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), fixtures::definition(QStringLiteral("dorak")));
    CharacterLibrary library(folder.path());
    FakeClock clock;
    FakeScheduler scheduler(clock);
    auto view = std::make_unique<CharacterView>();
    CharacterPlayer::Services services;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.library = &library;
    services.sounds = std::make_unique<FakeSoundPlayer>();
    services.speech = std::make_unique<FakeSpeech>();
    CharacterPlayer player(*view, std::move(services));
    ASSERT_TRUE(player.switchTo(QStringLiteral("dorak")));
    int completions = 0;
    ASSERT_TRUE(player.play({QStringLiteral("Wave")}, /*loops=*/true, [&] { ++completions; }));
    view.reset();
    scheduler.advance(1s);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(scheduler.pending().empty());
    EXPECT_FALSE(player.play({QStringLiteral("Wave")}, false, [&] { ++completions; }));
    EXPECT_EQ(completions, 1); // only the refused play's, at once
}

} // namespace
