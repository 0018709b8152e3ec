#include "stage/StageViewController.h"

#include "activity/DailyReport.h"
#include "activity/DaySummary.h"
#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "platform/Clock.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"
#include "workspace/TimeTracker.h"

#include <QTime>

using namespace std::chrono_literals;

namespace {

const QString yvra = QStringLiteral("yvra");

QString logTimePlaceholder() {
    return tr2(QStringLiteral("e.g. 40 min to Pine House yesterday"), QStringLiteral("nt 40 min Pine House'ile eile"));
}

QList<ChatChoice> choices(const QString& first, const QString& second) {
    return {ChatChoice{first, std::nullopt}, ChatChoice{second, std::nullopt}};
}

} // namespace

bool StageViewController::isTimePersonaUsable() {
    return available().contains(yvra) && TimeTracker::shared().isAgentEnabled(yvra);
}

QDate StageViewController::today() const { return m_clock->now().toLocalTime().date(); }

void StageViewController::talkToYvra(const std::optional<QString>& placeholder, const std::optional<QString>& opening) {
    if (!isTimePersonaUsable())
        return;
    bringOn(yvra, [self = QPointer<StageViewController>(this), placeholder, opening] {
        if (!self)
            return;
        self->openChat(true);
        BalloonPanel* panel = self->lease().panel();
        if (!panel)
            return;
        if (placeholder)
            panel->balloon()->setPlaceholder(*placeholder);
        // Without a workspace the chat says how to connect; that stays in place of the question.
        if (opening && CorvaleClient::isConfigured()) {
            self->present(panel, *opening, BalloonStatus::plain);
            self->placeBalloon();
        }
    });
}

void StageViewController::yvraAsks(const QString& text, const QList<ChatChoice>& offered,
                                   const std::optional<QString>& hint, std::function<void(const ChatChoice&)> onPick) {
    const BalloonLease question = claimBalloon();
    markStanding(question);
    BalloonPanel* panel = question.panel();
    panel->balloon()->setInputHidden(true);
    present(panel, text, BalloonStatus::notice, hint, false);
    panel->balloon()->showChoices(offered, std::move(onPick));
    placeBalloon();
    player().play({QStringLiteral("GetAttention"), QStringLiteral("Explain")});
}

void StageViewController::logTime() {
    talkToYvra(
        logTimePlaceholder(),
        tr2(QStringLiteral("What shall I log? Tell me how long, on which project, and the day if it wasn't today."),
            QStringLiteral("Mida login? Ütle, kui kaua, millisele projektile ja päev, kui see polnud täna.")));
}

void StageViewController::requestTimeOff() {
    talkToYvra(tr2(QStringLiteral("e.g. Friday, and Monday–Wednesday next week"),
                   QStringLiteral("nt reede ning järgmise nädala E–K")),
               tr2(QStringLiteral("When would you like time off? Tell me the days — and whether it's holiday or "
                                  "something else."),
                   QStringLiteral("Millal soovid vabaks võtta? Ütle päevad — ja kas see on puhkus või midagi muud.")));
}

void StageViewController::startTimerByAsking() {
    talkToYvra(tr2(QStringLiteral("A project's name or code"), QStringLiteral("Projekti nimi või kood")),
               tr2(QStringLiteral("Which project shall I start the timer on?"),
                   QStringLiteral("Millise projekti peale taimeri käivitan?")));
}

void StageViewController::confirmSickToday() {
    if (!isTimePersonaUsable())
        return;
    bringOn(yvra, [self = QPointer<StageViewController>(this)] {
        if (!self)
            return;
        const QList<ChatChoice> offered = choices(tr2(QStringLiteral("Confirm"), QStringLiteral("Kinnita")),
                                                  tr2(QStringLiteral("Cancel"), QStringLiteral("Tühista")));
        self->yvraAsks(
            tr2(QStringLiteral("I'm sorry you're not feeling well. Shall I mark you as sick today? Your team will see "
                               "you're away — rest, the rest can wait."),
                QStringLiteral("Kahju, et sa end halvasti tunned. Kas märgin, et oled täna haige? Meeskond näeb, et "
                               "oled eemal — puhka, muu saab oodata.")),
            offered, std::nullopt, [self, first = offered.first()](const ChatChoice& picked) {
                if (!self)
                    return;
                if (picked == first) {
                    self->openChat(false);
                    self->send(tr2(QStringLiteral("I'm sick today."), QStringLiteral("Olen täna haige.")));
                } else {
                    self->closeChat();
                }
            });
    });
}

void StageViewController::startTimer(std::optional<TimeEntry> like) { runStartTimer(std::move(like)); }

QCoro::Task<> StageViewController::runStartTimer(std::optional<TimeEntry> like) {
    const QPointer<StageViewController> self(this);
    const auto started = co_await CorvaleClient::startTimer(like);
    if (!started) {
        if (self)
            self->say(started.error().description(), QStringLiteral("Alert"));
        co_return;
    }
    TimeTracker::shared().refresh();
    if (!self)
        co_return;
    self->timerNotice(tr2(QStringLiteral("Timer started: "), QStringLiteral("Taimer käivitatud: ")) +
                      (like ? like->label() : tr2(QStringLiteral("without a project"), QStringLiteral("projektita"))));
}

void StageViewController::stopTimer() { runStopTimer(); }

QCoro::Task<> StageViewController::runStopTimer() {
    const QPointer<StageViewController> self(this);
    const auto stopped = co_await TimeTracker::shared().stop();
    if (!self)
        co_return;
    if (!stopped) {
        self->say(stopped.error().description(), QStringLiteral("Alert"));
        co_return;
    }
    if (const auto& entry = *stopped)
        self->timerNotice(tr2(QStringLiteral("Stopped: "), QStringLiteral("Peatatud: ")) + entry->label() +
                          QStringLiteral(" — ") +
                          TimeTracker::clock(static_cast<double>(entry->durationSeconds.value_or(0))));
}

void StageViewController::timerNotice(const QString& text, bool inItsOwnBalloon) {
    // A conversation in progress is not interrupted; the notice is dropped, not queued.
    if (corvaleAgent() != CorvaleAgent::yvra)
        return;
    if (inItsOwnBalloon) {
        showMessage(text, QStringLiteral("Explain"), 6, std::nullopt, std::nullopt, BalloonStatus::notice, {});
        return;
    }
    if (m_balloonPanel && !m_balloonPanel->balloon()->isInputHidden())
        return;
    notify(text, QStringLiteral("Explain"), 6, std::nullopt, std::nullopt, BalloonStatus::notice);
}

void StageViewController::dayEndCheck() {
    if (!isTimePersonaUsable() || !CorvaleClient::isConfigured() || m_balloonPanel || player().isHidden())
        return;
    const QDateTime now = m_clock->now().toLocalTime();
    const int minutes = now.time().hour() * 60 + now.time().minute();
    // The check runs every five minutes: a due time in the day's last ten minutes would be missed at times, and
    // one past midnight never comes, so the latest report times are checked ten minutes before midnight.
    constexpr int latestCheck = 24 * 60 - 10;
    if (minutes < std::min(Settings::value(SettingsKey::reportMinutes) + 5, latestCheck))
        return;
    const QString day = now.date().toString(Qt::ISODate);
    if (day == Settings::value(SettingsKey::dayEndOffered))
        return;
    // The day counts as offered whatever the follow-up finds.
    Settings::setValue(SettingsKey::dayEndOffered, day);
    // The follow-up reads the timer as this refresh leaves it, however long the workspace takes.
    disconnect(m_dayEndFollowUp);
    m_dayEndFollowUp = connect(
        &TimeTracker::shared(), &TimeTracker::refreshFinished, this, [this] { dayEndFollowUp(); },
        Qt::SingleShotConnection);
    TimeTracker::shared().refresh();
}

void StageViewController::dayEndFollowUp() {
    if (!CorvaleClient::isConfigured() || !TimeTracker::shared().isTrackingEnabled())
        return;
    // A balloon opened meanwhile is the user's: the day-end question never replaces it, it waits for it.
    requestBalloon(BalloonJob::question, [self = QPointer<StageViewController>(this)] {
        if (!self || !TimeTracker::shared().state())
            return;
        if (const auto& active = TimeTracker::shared().state()->active) {
            self->bringOn(yvra, [self, entry = *active] {
                if (self)
                    self->requestBalloon(BalloonJob::question, [self, entry] {
                        if (self)
                            self->askAboutRunningTimer(entry);
                    });
            });
        } else {
            self->offerTodaysTime(false, BalloonJob::question);
        }
    });
}

void StageViewController::askAboutRunningTimer(const TimeEntry& entry) {
    const QList<ChatChoice> offered = choices(tr2(QStringLiteral("Stop it"), QStringLiteral("Peata")),
                                              tr2(QStringLiteral("Keep it running"), QStringLiteral("Las käib")));
    const QString elapsed = TimeTracker::shared().elapsed().value_or(QString());
    yvraAsks(tr2(QStringLiteral("Your timer on ") + entry.label() + QStringLiteral(" is still running (") + elapsed +
                     QStringLiteral(")."),
                 QStringLiteral("Sinu taimer (") + entry.label() + QStringLiteral(") käib endiselt (") + elapsed +
                     QStringLiteral(").")),
             offered, std::nullopt,
             [self = QPointer<StageViewController>(this), first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 const BalloonLease question = self->lease();
                 if (picked == first)
                     self->stopAtDayEnd(question);
                 else
                     self->followUpWithTodaysTime(question);
             });
}

QCoro::Task<> StageViewController::stopAtDayEnd(BalloonLease question) {
    const QPointer<StageViewController> self(this);
    const auto stopped = co_await TimeTracker::shared().stop();
    if (!self)
        co_return;
    if (!stopped) {
        const QString text = stopped.error().description();
        if (question) {
            self->showSaid(text, QStringLiteral("Alert"));
        } else {
            self->whenBalloonFree([self, text] {
                if (self)
                    self->showSaid(text, QStringLiteral("Alert"));
            });
        }
        co_return;
    }
    // Whatever the user opened meanwhile stays; the timer is stopped all the same.
    if (!question)
        co_return;
    if (const auto& entry = *stopped)
        self->timerNotice(tr2(QStringLiteral("Stopped: "), QStringLiteral("Peatatud: ")) + entry->label() +
                              QStringLiteral(" — ") +
                              TimeTracker::clock(static_cast<double>(entry->durationSeconds.value_or(0))),
                          true);
    self->followUpWithTodaysTime(self->lease());
}

void StageViewController::followUpWithTodaysTime(const BalloonLease& shown) {
    m_todaysTimeFollowUp = m_scheduler->after(2000ms, [self = QPointer<StageViewController>(this), shown] {
        if (!self || !shown)
            return; // the user has opened something else since
        // Nothing to offer: the answered question does not stay behind without a way on (a notice closes itself).
        if (!self->offerTodaysTime(false, BalloonJob::userOpened) && !self->isAutoDismissArmed())
            self->closeChat();
    });
}

bool StageViewController::offerTodaysTime(bool asked) { return offerTodaysTime(asked, BalloonJob::userOpened); }

bool StageViewController::offerTodaysTime(bool asked, BalloonJob job) {
    if (!isTimePersonaUsable() || !CorvaleClient::isConfigured() || !TimeTracker::shared().isTrackingEnabled())
        return false;
    const DaySummary summary(today());
    if (summary.active() >= 1800 && !summary.lines().empty()) {
        bringOn(yvra, [self = QPointer<StageViewController>(this), summary, job] {
            if (self)
                self->requestBalloon(job, [self, summary] {
                    if (self)
                        self->offerDaySummary(summary);
                });
        });
        return true;
    }
    if (!asked)
        return false;
    talkToYvra(logTimePlaceholder(),
               tr2(QStringLiteral("There's too little on this computer today to suggest anything — tell me what "
                                  "to log."),
                   QStringLiteral("Selles arvutis on täna liiga vähe, et midagi soovitada — ütle, mida logida.")));
    return true;
}

void StageViewController::offerDaySummary(const DaySummary& summary) {
    const QList<ChatChoice> offered = choices(tr2(QStringLiteral("Show me"), QStringLiteral("Näita")),
                                              tr2(QStringLiteral("Not today"), QStringLiteral("Täna mitte")));
    const QString duration = DailyReport::format(summary.active());
    yvraAsks(tr2(QStringLiteral("Shall we log today's time? About ") + duration + QStringLiteral(" on this computer."),
                 QStringLiteral("Kas logime tänase aja? Selles arvutis umbes ") + duration + QStringLiteral(".")),
             offered, std::nullopt,
             [self = QPointer<StageViewController>(this), summary, first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 if (picked == first)
                     self->showDaySummary(summary);
                 else
                     self->closeChat();
             });
}

void StageViewController::showDaySummary(const DaySummary& summary) {
    const QList<ChatChoice> offered =
        choices(tr2(QStringLiteral("Match to projects"), QStringLiteral("Seo projektidega")),
                tr2(QStringLiteral("Not now"), QStringLiteral("Mitte praegu")));
    // Only this road sends recorded activity to the workspace, and only when the user picks it.
    yvraAsks(summary.preview(), offered,
             tr2(QStringLiteral("Matching sends this summary to Corvale."),
                 QStringLiteral("Sidumine saadab selle kokkuvõtte Corvalesse.")),
             [self = QPointer<StageViewController>(this), forYvra = summary.forYvra(),
              first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 if (picked != first) {
                     self->closeChat();
                     return;
                 }
                 self->openChat(false);
                 self->send(tr2(
                     QStringLiteral("Here is how my day went on my computer today (time per app, with window titles "
                                    "where recorded):\n") +
                         forYvra +
                         QStringLiteral("\n\nSuggest time entries for my projects from it — one line per entry "
                                        "with the project and minutes — and log them once I confirm. Leave out "
                                        "what isn't project work."),
                     QStringLiteral("Nii läks mu tänane päev arvutis (aeg rakenduste kaupa, aknapealkirjadega, kus "
                                    "need on):\n") +
                         forYvra +
                         QStringLiteral("\n\nPaku selle põhjal mu projektidele ajakanded — üks rida kande kohta "
                                        "projekti ja minutitega — ning logi need, kui kinnitan. Jäta välja see, "
                                        "mis pole projektitöö.")));
             });
}
