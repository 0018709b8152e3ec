#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "stage/Log.h"
#include "stage/StageMenus.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <array>

namespace {

QStringList withFallbacks(const std::optional<QString>& animation, QStringList fallbacks) {
    if (animation && !animation->isEmpty())
        fallbacks.prepend(*animation);
    return fallbacks;
}

const QStringList attention{QStringLiteral("GetAttention"), QStringLiteral("Explain")};

// A balloon that showed more text than this leaves enough freed heap behind to give back.
constexpr qsizetype longBalloonText = 64 * 1024;

} // namespace

CorvaleAgent StageViewController::corvaleAgent() {
    QString id;
    if (const auto& sheet = player().sheet())
        id = sheet->id();
    else
        id = Settings::value(SettingsKey::lastUsedAgent);
    return CorvaleAgents::fromRaw(id).value_or(CorvaleAgent::dorak);
}

BalloonLease StageViewController::refill() {
    if (!m_balloonPanel) {
        m_fill.reset();
        return {};
    }
    m_fill = std::make_shared<BalloonLease::Fill>(BalloonLease::Fill{m_balloonPanel, nullptr});
    return BalloonLease(m_fill);
}

BalloonLease StageViewController::takeBalloon(bool activate) {
    makeBalloon(activate);
    return lease();
}

void StageViewController::appearIfHidden() {
    if (!player().isHidden())
        return;
    if (auto* d = player().delegate())
        d->playerWantsToAppear(player());
}

BalloonLease StageViewController::claimBalloon(bool activate) {
    BalloonLease lease = takeBalloon(activate);
    cancelQuestion();
    m_pendingAction = nullptr;
    return lease;
}

BalloonLease StageViewController::openBalloon(bool activate) {
    appearIfHidden();
    return claimBalloon(activate);
}

void StageViewController::autoClose(const BalloonLease& lease, std::chrono::milliseconds delay) {
    const auto fill = lease.m_fill.lock();
    if (!fill)
        return;
    fill->autoClose = m_scheduler->after(delay, [self = QPointer<StageViewController>(this), lease] {
        // Only while nobody opened its input to answer.
        if (self && lease && lease.panel()->balloon()->isInputHidden())
            self->close(false);
    });
}

void StageViewController::whenBalloonFree(std::function<void()> then) {
    if (then)
        requestBalloon(BalloonJob::result, std::move(then));
}

// ---- who holds the balloon ----

bool StageViewController::isUserTyping() const {
    if (!m_balloonPanel || m_balloonPanel->balloon()->isInputHidden() || !m_fill)
        return false;
    // Opened to type in, or typed into: a focused balloon alone says nothing (it shares the character's window).
    return m_fill->byUser || (m_fill->typed && m_balloonPanel->isKey());
}

StageViewController::Occupant StageViewController::occupant() const {
    if (!m_balloonPanel)
        return Occupant::none;
    if (isTurnRunning())
        return Occupant::question;
    if (m_fill && m_fill->standing)
        return Occupant::standing;
    if (isUserTyping())
        return Occupant::typing;
    if (m_fill && m_fill->awaited && !m_fill->stale)
        return Occupant::awaited;
    return Occupant::open;
}

StageViewController::Presence StageViewController::presence() const {
    if (m_handOver)
        return Presence::handingOver;
    if (m_hiding)
        return Presence::hiding;
    if (m_player && m_player->isHidden())
        return Presence::away;
    return Presence::onStage;
}

StageViewController::BalloonVerdict StageViewController::requestBalloon(BalloonJob job, std::function<void()> show) {
    BalloonVerdict verdict = balloonPolicy(job, occupant(), presence());
    // What already waits for this free balloon comes first.
    if (verdict == BalloonVerdict::show && job != BalloonJob::userOpened && m_freeBalloonWork)
        verdict = BalloonVerdict::hold;
    switch (verdict) {
    case BalloonVerdict::show:
        show();
        break;
    case BalloonVerdict::hold:
        hold(job, std::move(show));
        break;
    case BalloonVerdict::drop:
        qCInfo(stageLog) << "a notification was dropped: the user is typing; it stays unread in the workspace";
        break;
    }
    return verdict;
}

void StageViewController::hold(BalloonJob job, std::function<void()> show) {
    if (m_handOver && job != BalloonJob::userOpened) {
        // It asks again on the arrival, after what the user opened meanwhile.
        m_handOver->arrivals.push_back([self = QPointer<StageViewController>(this), job, show = std::move(show)] {
            if (self)
                self->requestBalloon(job, show);
        });
        return;
    }
    if (job == BalloonJob::notification) {
        const auto notifications =
            std::ranges::count_if(m_held, [](const Held& h) { return h.job == BalloonJob::notification; });
        if (notifications >= maxHeldNotifications) {
            // The oldest is left unread in the workspace rather than replayed late.
            const auto oldest =
                std::ranges::find_if(m_held, [](const Held& h) { return h.job == BalloonJob::notification; });
            m_held.erase(oldest);
        }
    }
    m_held.push_back(Held{job, std::move(show)});
}

void StageViewController::scheduleDrain() {
    if (m_held.empty() || m_freeBalloonWork)
        return;
    m_freeBalloonWork = m_scheduler->after(std::chrono::milliseconds(0), [self = QPointer<StageViewController>(this)] {
        if (self)
            self->drainHeld();
    });
}

void StageViewController::drainHeld(bool userOpenedOnly) {
    if (!userOpenedOnly)
        m_freeBalloonWork.reset();
    constexpr std::array order{BalloonJob::userOpened, BalloonJob::result, BalloonJob::question, BalloonJob::message,
                               BalloonJob::notification};
    // One at a time: the first that opens a balloon makes the rest wait for it.
    while (!m_held.empty()) {
        const Occupant now = occupant();
        if (now != Occupant::none && !(now == Occupant::open && m_fill && m_fill->stale))
            return;
        std::optional<std::size_t> next;
        for (const BalloonJob job : order) {
            if (userOpenedOnly && job != BalloonJob::userOpened)
                break;
            if (balloonPolicy(job, Occupant::none, presence(), true) != BalloonVerdict::show)
                continue;
            for (std::size_t i = 0; i < m_held.size(); ++i) {
                if (m_held[i].job == job) {
                    next = i;
                    break;
                }
            }
            if (next)
                break;
        }
        if (!next)
            return;
        auto show = std::move(m_held[*next].show);
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(*next));
        show();
    }
}

void StageViewController::markStanding(const BalloonLease& lease) {
    if (const auto fill = lease.m_fill.lock())
        fill->standing = true;
}

void StageViewController::markAwaited(const BalloonLease& lease) {
    const auto fill = lease.m_fill.lock();
    if (!fill)
        return;
    fill->awaited = true;
    fill->staleTimer = m_scheduler->after(awaitedStands, [self = QPointer<StageViewController>(this), lease] {
        const auto held = lease.m_fill.lock();
        if (!self || !held)
            return;
        held->stale = true;
        self->scheduleDrain();
    });
}

bool StageViewController::cancelQuestion() {
    const bool running = isTurnRunning();
    const std::optional<InFlight> inFlight = std::exchange(m_inFlight, std::nullopt);
    m_chatSession.cancel();
    if (!running || !inFlight || inFlight->hadThread || m_chatSession.threadId() ||
        (inFlight->documents.isEmpty() && inFlight->emails.isEmpty()))
        return false;
    // Nothing was posted: what the question carried goes back where it was.
    m_intake->giveBack({inFlight->documents, inFlight->emails}, inFlight->agent);
    return true;
}

void StageViewController::present(BalloonPanel* panel, const QString& text, BalloonStatus status,
                                  const std::optional<QString>& hint, bool clickable) {
    if (panel)
        panel->balloon()->present(text, status, hint, clickable, false);
}

void StageViewController::stopSpeech() { player().speech().stop(); }

void StageViewController::speak(const QString& text) {
    if (!Settings::value(SettingsKey::speakAnswers) || player().isMuted())
        return;
    stopSpeech();
    player().speech().say(text, QLocale(Language::current() == AppLanguage::et ? QLocale::Estonian : QLocale::English));
}

BalloonPanel* StageViewController::makeBalloon(bool activate) {
    m_menus->closeReportPanel();
    if (!m_balloonPanel) {
        // A child of the character window, so it stays above it and counts as the stage's own.
        auto* panel = new BalloonPanel(window());
        BalloonView* balloon = panel->balloon();
        const QPointer<StageViewController> self(this);
        connect(balloon, &BalloonView::submitted, this, &StageViewController::sendTyped);
        connect(balloon, &BalloonView::messageClicked, this, [this] {
            if (!m_pendingAction)
                return;
            auto action = std::move(m_pendingAction);
            m_pendingAction = nullptr;
            close(false);
            action();
        });
        connect(balloon, &BalloonView::closeRequested, this, &StageViewController::closeChat);
        connect(balloon, &BalloonView::filesOver, m_intake.get(), &StageIntake::setFilesOver);
        balloon->onDrop = [self](const QMimeData* data) { return self && self->receiveDrop(data); };
        // Only the user's own edits: a prepared question set into the field is not typing.
        connect(balloon->inputField(), &QLineEdit::textEdited, this, [self] {
            if (self && self->m_fill)
                self->m_fill->typed = true;
        });
        connect(panel, &BalloonPanel::becameKey, this, [this] {
            // The user is reading or typing: the message stays.
            if (m_fill)
                m_fill->autoClose.reset();
        });
        m_balloonPanel = panel;
    }
    refill();
    BalloonPanel* panel = m_balloonPanel;
    panel->balloon()->setInputHidden(false);
    panel->balloon()->setTitle(CorvaleAgents::capitalisedName(corvaleAgent()));
    placeBalloon();
    panel->orderFront(activate);
    return panel;
}

void StageViewController::notify(const QString& message, const std::optional<QString>& animation, double seconds,
                                 const std::optional<QString>& hint, const std::optional<QString>& title,
                                 BalloonStatus status, std::function<void()> action) {
    requestBalloon(BalloonJob::message, [self = QPointer<StageViewController>(this), message, animation, seconds, hint,
                                         title, status, action] {
        if (self)
            self->showMessage(message, animation, seconds, hint, title, status, action);
    });
}

void StageViewController::showMessage(const QString& message, const std::optional<QString>& animation, double seconds,
                                      const std::optional<QString>& hint, const std::optional<QString>& title,
                                      BalloonStatus status, std::function<void()> action) {
    const BalloonLease lease = openBalloon();
    BalloonPanel* panel = lease.panel();
    const bool hasAction = static_cast<bool>(action);
    m_pendingAction = std::move(action);
    panel->balloon()->setInputHidden(true);
    if (title)
        panel->balloon()->setTitle(*title);
    present(panel, message, status, hasAction ? hint : std::nullopt, true);
    placeBalloon();
    player().play(withFallbacks(animation, attention));
    speak(message);
    // A day at most: a link's "seconds" can be any number, and a huge one must not wrap to "at once".
    if (seconds > 0)
        autoClose(lease, std::chrono::milliseconds(std::llround(std::min(seconds, 86'400.0) * 1000)));
}

void StageViewController::say(const QString& message, const std::optional<QString>& animation) {
    requestBalloon(BalloonJob::message, [self = QPointer<StageViewController>(this), message, animation] {
        if (self)
            self->showSaid(message, animation);
    });
}

void StageViewController::showSaid(const QString& message, const std::optional<QString>& animation) {
    BalloonPanel* panel = openBalloon().panel();
    present(panel, message, BalloonStatus::plain);
    placeBalloon();
    player().play(withFallbacks(animation, attention));
    speak(message);
}

void StageViewController::show(const ClientError& error, BalloonPanel* panel) {
    present(panel, error.description(), BalloonStatus::failure);
    placeBalloon();
    player().stop([self = QPointer<StageViewController>(this)] {
        if (self)
            self->player().play({QStringLiteral("Stressed"), QStringLiteral("Confused"),
                                 QStringLiteral("DontRecognize"), QStringLiteral("Uncertain"),
                                 QStringLiteral("Alert")});
    });
}

void StageViewController::showNotConnected(BalloonPanel* panel) {
    if (!panel)
        return;
    panel->balloon()->setInputHidden(true);
    m_pendingAction = [self = QPointer<StageViewController>(this)] {
        if (self)
            emit self->m_requests->settingsRequested();
    };
    present(panel,
            tr2("Connect me to your Corvale workspace first: Personal settings → Connect desktop app.",
                "Ühenda mind kõigepealt oma Corvale tööruumiga: Isiklikud seaded → Ühenda töölaua agendid."),
            BalloonStatus::warning, tr2("Click to open Settings ›", "Ava seaded ›"), true);
    player().play(attention);
}

bool StageViewController::isTurnRunning() const { return m_chatSession.currentTurnId().has_value(); }

void StageViewController::closeChat() { close(true); }

void StageViewController::close(bool forgetDrops) {
    m_menus->closeReportPanel();
    m_fill.reset();
    // A question cancelled before anything was posted gives back what it carried, whole.
    const bool gaveBack = cancelQuestion();
    stopSpeech();
    m_pendingAction = nullptr;
    if (forgetDrops && !gaveBack)
        m_intake->forgetDocuments();
    if (m_balloonPanel) {
        BalloonPanel* panel = m_balloonPanel;
        m_balloonPanel = nullptr;
        if (panel->balloon()->state().message.size() > longBalloonText)
            trimHeapSoon();
        // The close may come from the balloon's own button: let it return first.
        panel->hide();
        panel->deleteLater();
        if (CharacterWindow* w = characterWindow())
            w->updateAlphaSoon();
        if (player().isPlaying())
            player().stop();
    }
    // What waits for a free balloon comes once this close has returned.
    scheduleDrain();
}
