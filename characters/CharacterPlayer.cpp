#include "characters/CharacterPlayer.h"

#include "characters/CharacterView.h"
#include "workspace/Settings.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr auto windDownCap = 90ms;
constexpr auto stepFloor = 10ms;
constexpr auto idleRetry = 30s;
constexpr auto idleBusyRetry = 5s;
} // namespace

CharacterPlayer::CharacterPlayer(CharacterView& view, QObject* parent) : CharacterPlayer(view, Services{}, parent) {}

CharacterPlayer::CharacterPlayer(CharacterView& view, Services services, QObject* parent)
    : QObject(parent), m_view(&view), m_scheduler(services.scheduler ? services.scheduler : &Scheduler::main()),
      m_clock(services.clock ? services.clock : &Clock::system()),
      m_library(services.library ? services.library : &CharacterLibrary::shared()),
      m_sounds(services.sounds ? std::move(services.sounds) : SoundPlayer::system()),
      m_speech(services.speech ? std::move(services.speech) : Speech::system()),
      m_random(services.random ? std::move(services.random)
                               : std::function<double()>([] { return QRandomGenerator::global()->generateDouble(); })),
      m_isMuted(Settings::value(SettingsKey::isMuted)), m_lastInteraction(m_clock->monotonic()) {}

CharacterPlayer::~CharacterPlayer() = default;

CharacterView& CharacterPlayer::view() const { return *m_view; }

CharacterPlayerDelegate* CharacterPlayer::delegate() const { return m_delegate; }

void CharacterPlayer::setDelegate(CharacterPlayerDelegate* delegate) { m_delegate = delegate; }

void CharacterPlayer::noteInteraction() {
    m_lastInteraction = now();
    scheduleIdle(idleRetry);
}

void CharacterPlayer::cancelRun() {
    m_nextStep.reset();
    m_run.reset();
}

bool CharacterPlayer::play(const QStringList& anyOf, bool loops, std::function<void()> completion) {
    const auto found = m_sheet && m_view ? m_sheet->firstAnimation(anyOf) : std::nullopt;
    if (!found) {
        if (completion)
            completion();
        return false;
    }
    cancelRun();
    auto run = std::make_shared<Run>();
    run->steps = *found->second;
    run->loops = loops;
    if (completion)
        run->completions.push_back(std::move(completion));
    m_run = run;
    advance(run);
    return true;
}

void CharacterPlayer::advance(const std::shared_ptr<Run>& run) {
    if (run != m_run)
        return;
    if (!m_view) {
        // Nothing left to show the run on.
        cancelRun();
        return;
    }
    if (run->position == run->steps.size()) {
        if (!run->loops || run->isWindingDown) {
            finish(run);
            return;
        }
        run->position = 0;
        run->pass += 1;
    }
    const CharacterDefinition::Step& step = run->steps[run->position];
    run->position += 1;

    m_view->setCell(step.cell);
    emit m_view->poseChanged();
    // The pose callback may have replaced the run or let the view go.
    if (run != m_run || !m_view)
        return;

    if (run->pass == 0 && !m_isMuted && step.sound) {
        if (SoundCue* c = cue(*step.sound))
            c->playFromStart();
    }

    auto delay = std::chrono::milliseconds(step.ms);
    if (run->isWindingDown && delay > windDownCap)
        delay = windDownCap;
    delay = std::max(delay, stepFloor);
    m_nextStep = m_scheduler->after(delay, [self = QPointer<CharacterPlayer>(this), weak = std::weak_ptr<Run>(run)] {
        auto r = weak.lock();
        if (self && r)
            self->advance(r);
    });
}

void CharacterPlayer::finish(const std::shared_ptr<Run>& run) {
    if (run != m_run)
        return;
    m_run.reset();
    m_nextStep.reset();
    for (auto& completion : run->completions) {
        if (completion)
            completion();
    }
}

void CharacterPlayer::stop(std::function<void()> then) {
    if (!m_run) {
        if (then)
            then();
        return;
    }
    if (then)
        m_run->completions.push_back(std::move(then));
    m_run->isWindingDown = true;
}

bool CharacterPlayer::switchTo(const QString& id) {
    auto sheet = m_library->named(id);
    if (!sheet)
        return false;
    cancelRun();
    if (auto* d = delegate())
        d->playerWillSwitchTo(*this, *sheet);
    m_sheet = sheet;
    if (m_view) {
        m_view->setSheet(sheet);
        m_view->setCell(sheet->definition().rest);
        emit m_view->poseChanged();
    }
    if (auto* d = delegate())
        d->playerDidSwitchTo(*this, *sheet);
    return true;
}

std::size_t CharacterPlayer::randomIndex(std::size_t count) {
    const double u = std::clamp(m_random(), 0.0, 1.0);
    return std::min(count - 1, static_cast<std::size_t>(u * static_cast<double>(count)));
}

void CharacterPlayer::playSomething() {
    noteInteraction();
    if (!m_sheet)
        return;
    const QStringList& playful = m_sheet->playfulAnimations();
    if (playful.isEmpty())
        return;
    play({playful.at(static_cast<qsizetype>(randomIndex(static_cast<std::size_t>(playful.size()))))});
}

void CharacterPlayer::scheduleIdle(std::chrono::milliseconds after) {
    m_idleCheck = m_scheduler->after(after, [self = QPointer<CharacterPlayer>(this)] {
        if (self)
            self->idle();
    });
}

void CharacterPlayer::idle() {
    if (!Settings::value(SettingsKey::idleAnimations) || m_isHidden || !m_sheet) {
        scheduleIdle(idleRetry);
        return;
    }
    if (m_run) {
        scheduleIdle(idleBusyRetry);
        return;
    }
    const auto alone = now() - m_lastInteraction;
    const int level = alone > 300s ? 3 : (alone > 120s ? 2 : 1);
    const QStringList names = m_sheet->idleAnimations(level);
    if (!names.isEmpty())
        play({names.at(static_cast<qsizetype>(randomIndex(static_cast<std::size_t>(names.size()))))});
    // 12 to 30 seconds, both ends included.
    const double u = std::clamp(m_random(), 0.0, 1.0);
    scheduleIdle(std::chrono::milliseconds(12'000 + static_cast<long long>(u * 18'000.0 + 0.5)));
}

SoundCue* CharacterPlayer::cue(const QString& name) {
    if (const auto it = m_cues.constFind(name); it != m_cues.cend())
        return it->get();
    const auto file = m_library->soundFile(name);
    if (!file)
        return nullptr;
    std::unique_ptr<SoundCue> loaded = m_sounds->load(*file);
    if (!loaded)
        return nullptr;
    return m_cues.insert(name, std::shared_ptr<SoundCue>(std::move(loaded)))->get();
}

void CharacterPlayer::silenceCues() {
    for (const auto& c : std::as_const(m_cues))
        c->stop();
}
