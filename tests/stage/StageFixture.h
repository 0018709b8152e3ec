#pragma once

// A stage in a real (offscreen) character window over fixture characters, on a fake clock and scheduler, with
// silent sounds, recorded speech and frame moves that land at once.

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "characters/fixtures/CharacterFixture.h"
#include "stage/StageViewController.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopInput.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeech.h"
#include "support/FakeWorkspace.h"
#include "support/Settle.h"
#include "support/characters/FakeScheduler.h"
#include "workspace/Settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace stagefix {

using namespace std::chrono_literals;

// Every animation the stage asks for shows its own cell, so the cell on screen tells which one plays.
inline const QMap<QString, int>& cells() {
    static const QMap<QString, int> map{
        {QStringLiteral("Show"), 1},         {QStringLiteral("Hide"), 2},
        {QStringLiteral("Processing"), 3},   {QStringLiteral("CheckingSchedule"), 4},
        {QStringLiteral("SendMail"), 5},     {QStringLiteral("Explain"), 6},
        {QStringLiteral("GetAttention"), 7}, {QStringLiteral("Stressed"), 8},
        {QStringLiteral("Wave"), 9},         {QStringLiteral("Searching"), 10},
        {QStringLiteral("Joke"), 11},
    };
    return map;
}

// Two steps of 100 ms each.
inline QJsonObject definition(const QString& id, int width = 100, int height = 100) {
    QJsonObject def = fixtures::definition(id);
    QJsonObject animations{{QStringLiteral("RestPose"), QJsonArray{fixtures::step(0, 100)}}};
    for (auto it = cells().cbegin(); it != cells().cend(); ++it) {
        animations.insert(it.key(), QJsonArray{fixtures::step(it.value(), 100), fixtures::step(it.value(), 100)});
    }
    def[QStringLiteral("animations")] = animations;
    def[QStringLiteral("idle")] = QJsonArray{QJsonArray{QStringLiteral("Joke")}, QJsonArray{QStringLiteral("Joke")},
                                             QJsonArray{QStringLiteral("Joke")}};
    def[QStringLiteral("width")] = width;
    def[QStringLiteral("height")] = height;
    return def;
}

struct Frame {
    QRect target;
    std::chrono::milliseconds duration;
};

class StageTest : public ::testing::Test {
protected:
    // Lets the network deliver while the character's animation clock moves on.
    bool until(const std::function<bool()>& done) {
        return FakeServer::waitUntil([&] {
            scheduler.advance(std::chrono::milliseconds(50));
            return done();
        });
    }
    // The shared network's replies this test has read, to wait on before asserting that a late one changed nothing.
    settle::Replies replies;

    // Characters written before the library first lists them.
    virtual QStringList ids() const {
        return {QStringLiteral("dorak"), QStringLiteral("temsa"), QStringLiteral("rulo")};
    }
    virtual void writeCharacters() {
        for (const QString& id : ids())
            fixtures::writeCharacter(folder.path(), id, definition(id));
    }

    void SetUp() override {
        Settings::remove(SettingsKey::lastUsedAgent, SettingsKey::scale, SettingsKey::speakAnswers,
                         SettingsKey::isMuted, SettingsKey::language);
        Settings::setValue(SettingsKey::idleAnimations, false);
        writeCharacters();
        library = std::make_unique<CharacterLibrary>(folder.path());
        window = std::make_unique<CharacterWindow>(std::make_unique<FakeDesktopInput>(), clock);
        stage = std::make_unique<StageViewController>(stageServices());
        stage->install(*window);
        window->setGeometry(300, 200, 100, 100);
    }

    void TearDown() override {
        stage.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The stage on the fixture's clock, scheduler and characters; the last player made speaks into `speech`.
    StageViewController::Services stageServices() {
        StageViewController::Services services;
        services.scheduler = &scheduler;
        services.clock = &clock;
        services.library = library.get();
        services.trimHeap = [this] { ++heapTrims; };
        services.makePlayer = [this](CharacterView& view) {
            auto voice = std::make_unique<FakeSpeech>();
            speech = voice.get();
            CharacterPlayer::Services p;
            p.scheduler = &scheduler;
            p.clock = &clock;
            p.library = library.get();
            p.sounds = std::make_unique<FakeSoundPlayer>();
            p.speech = std::move(voice);
            p.random = [] { return 0.0; };
            return std::make_unique<CharacterPlayer>(view, std::move(p));
        };
        services.animateFrame = [this](QWidget* w, QRect frame, std::chrono::milliseconds duration,
                                       std::function<void()> done) {
            frames.push_back({frame, duration});
            w->setGeometry(frame);
            if (done)
                done();
        };
        return services;
    }

    // Shows the window, which brings on the first character; its Show runs to the end.
    void showStage() {
        window->show();
        scheduler.advance(1s);
        frames.clear();
    }

    QString onStage() { return stage->player().sheet() ? stage->player().sheet()->id() : QString(); }
    std::optional<int> cell() const { return stage->characterView()->cell(); }
    bool shows(const QString& animation) const { return cell() == cells().value(animation); }
    BalloonView* balloon() const { return stage->balloonPanel() ? stage->balloonPanel()->balloon() : nullptr; }
    BalloonView::State state() const { return balloon() ? balloon()->state() : BalloonView::State{}; }

    fixtures::Folder folder;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    std::unique_ptr<CharacterLibrary> library;
    FakeSpeech* speech = nullptr;
    int heapTrims = 0; // heap trims the stage asked for
    std::vector<Frame> frames;
    std::unique_ptr<CharacterWindow> window;
    std::unique_ptr<StageViewController> stage;
};

} // namespace stagefix
