#pragma once

#include "characters/CharacterSheet.h"
#include "characters/DelayedWork.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "platform/Speech.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CharacterPlayer;
class CharacterView;

// The player's owner (the stage). Players hold it through a QPointer: one that is destroyed is no longer called.
class CharacterPlayerDelegate : public QObject {
public:
    explicit CharacterPlayerDelegate(QObject* parent = nullptr) : QObject(parent) {}
    virtual void playerWantsToAppear(CharacterPlayer& player) = 0;
    virtual void playerWantsToDisappear(CharacterPlayer& player) = 0;
    // After the new character has loaded, before anything is installed.
    virtual void playerWillSwitchTo(CharacterPlayer& player, const CharacterSheet& sheet) = 0;
    // Once the new character is installed.
    virtual void playerDidSwitchTo(CharacterPlayer& player, const CharacterSheet& sheet) = 0;
};

// Animates one CharacterView step by step, plays sound cues on the first pass, picks idle animations by how long
// the user has left the character alone, and switches characters. Main thread only.
class CharacterPlayer : public QObject {
    Q_OBJECT
public:
    // What the player needs of the world; tests pass fakes.
    struct Services {
        Scheduler* scheduler = nullptr;      // default: Scheduler::main()
        const Clock* clock = nullptr;        // default: Clock::system(); only its monotonic time is used
        CharacterLibrary* library = nullptr; // default: CharacterLibrary::shared()
        std::unique_ptr<SoundPlayer> sounds; // default: SoundPlayer::system()
        std::unique_ptr<Speech> speech;      // default: Speech::system()
        std::function<double()> random;      // uniform in [0, 1); default: QRandomGenerator
    };

    explicit CharacterPlayer(CharacterView& view, QObject* parent = nullptr);
    CharacterPlayer(CharacterView& view, Services services, QObject* parent = nullptr);
    ~CharacterPlayer() override;

    CharacterPlayerDelegate* delegate() const;
    // Held weakly.
    void setDelegate(CharacterPlayerDelegate* delegate);

    // Valid while the view lives; the player itself stops touching it once it is gone.
    CharacterView& view() const;
    const std::shared_ptr<const CharacterSheet>& sheet() const { return m_sheet; }
    bool isHidden() const { return m_isHidden; }
    void setHidden(bool hidden) { m_isHidden = hidden; }
    bool isMuted() const { return m_isMuted; }
    void setMuted(bool muted) { m_isMuted = muted; }
    Speech& speech() const { return *m_speech; }

    // Monotonic time of the user's last interaction with the character.
    std::chrono::milliseconds lastInteraction() const { return m_lastInteraction; }
    void setLastInteraction(std::chrono::milliseconds monotonic) { m_lastInteraction = monotonic; }
    // The user just interacted: the idle clock starts again and the idle check comes in 30 seconds.
    void noteInteraction();

    bool switchTo(const QString& id);
    // Plays the first name the character defines; without one the completion runs at once and the answer is false.
    bool play(const QStringList& anyOf, bool loops = false, std::function<void()> completion = {});
    // Lets the current pass run out fast, then calls the completion (at once when nothing plays).
    void stop(std::function<void()> then = {});
    bool isPlaying() const { return m_run != nullptr; }
    void playSomething();
    void scheduleIdle(std::chrono::milliseconds after);
    // Stops every sound cue that is playing.
    void silenceCues();

private:
    struct Run {
        CharacterSheet::Steps steps;
        bool loops = false;
        size_t position = 0;
        int pass = 0;
        bool isWindingDown = false;
        std::vector<std::function<void()>> completions;
    };

    void cancelRun();
    void advance(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);
    void idle();
    SoundCue* cue(const QString& name);
    std::size_t randomIndex(std::size_t count);
    std::chrono::milliseconds now() const { return m_clock->monotonic(); }

    // Weak: the view's window may be deleted before its player.
    QPointer<CharacterView> m_view;
    Scheduler* m_scheduler;
    const Clock* m_clock;
    CharacterLibrary* m_library;
    std::unique_ptr<SoundPlayer> m_sounds;
    std::unique_ptr<Speech> m_speech;
    std::function<double()> m_random;

    QPointer<CharacterPlayerDelegate> m_delegate;

    std::shared_ptr<const CharacterSheet> m_sheet;
    bool m_isHidden = true;
    bool m_isMuted = false;
    std::shared_ptr<Run> m_run;
    std::unique_ptr<DelayedWork> m_nextStep;
    QHash<QString, std::shared_ptr<SoundCue>> m_cues;
    std::chrono::milliseconds m_lastInteraction{0};
    std::unique_ptr<DelayedWork> m_idleCheck;
};
