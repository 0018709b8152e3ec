#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "characters/DorakReportPanel.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QLocale>
#include <algorithm>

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
    m_chatSession.cancel();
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
    if (!then)
        return;
    if (!m_balloonPanel && m_waitingForBalloon.empty()) {
        then();
        return;
    }
    m_waitingForBalloon.push_back(std::move(then));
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
    if (m_reportPanel) {
        DorakReportPanel* report = m_reportPanel;
        m_reportPanel = nullptr;
        report->hide();
        report->deleteLater();
    }
    if (!m_balloonPanel) {
        // A child of the character window, so it stays above it and counts as the stage's own.
        auto* panel = new BalloonPanel(window());
        BalloonView* balloon = panel->balloon();
        const QPointer<StageViewController> self(this);
        balloon->onSubmit = [self](const QString& text) {
            if (self)
                self->sendTyped(text);
        };
        balloon->onMessageClick = [self] {
            if (!self || !self->m_pendingAction)
                return;
            auto action = std::move(self->m_pendingAction);
            self->m_pendingAction = nullptr;
            self->close(false);
            action();
        };
        balloon->onClose = [self] {
            if (self)
                self->closeChat();
        };
        balloon->onFilesOver = [self](bool over) {
            if (!self)
                return;
            self->areFilesOver = over;
            self->updateDropZone();
        };
        balloon->onDrop = [self](const QMimeData* data) { return self && self->receiveDrop(data); };
        panel->onBecomeKey = [self] {
            // The user is reading or typing: the message stays.
            if (self && self->m_fill)
                self->m_fill->autoClose.reset();
        };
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
    if (isTurnRunning()) {
        // A question already sent is never thrown away: the message comes once its balloon is free.
        whenBalloonFree(
            [self = QPointer<StageViewController>(this), message, animation, seconds, hint, title, status, action] {
                if (self)
                    self->notify(message, animation, seconds, hint, title, status, action);
            });
        return;
    }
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
        if (self && self->app.openSettings)
            self->app.openSettings();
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
    if (m_reportPanel) {
        DorakReportPanel* report = m_reportPanel;
        m_reportPanel = nullptr;
        report->hide();
        report->deleteLater();
    }
    m_fill.reset();
    m_chatSession.cancel();
    stopSpeech();
    m_pendingAction = nullptr;
    if (forgetDrops)
        droppedDocuments.clear(); // the forwarded e-mails wait for the next question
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
    if (!m_waitingForBalloon.empty() && !m_freeBalloonWork)
        m_freeBalloonWork =
            m_scheduler->after(std::chrono::milliseconds(0), [self = QPointer<StageViewController>(this)] {
                if (self)
                    self->runWaitingForBalloon();
            });
}

void StageViewController::runWaitingForBalloon() {
    m_freeBalloonWork.reset();
    if (m_handOver) {
        // The switch at its end closes every balloon: the waiting ones come after the arrival.
        bringOn(m_handOver->target, [self = QPointer<StageViewController>(this)] {
            if (self)
                self->runWaitingForBalloon();
        });
        return;
    }
    // One at a time: the first that opens a balloon makes the rest wait for it.
    while (!m_balloonPanel && !m_waitingForBalloon.empty()) {
        auto next = std::move(m_waitingForBalloon.front());
        m_waitingForBalloon.erase(m_waitingForBalloon.begin());
        next();
    }
}
