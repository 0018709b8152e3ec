#include "stage/StageTimeKeeping.h"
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

StageTimeKeeping::StageTimeKeeping(StageViewController& stage) : m_stage(stage) {}

// ---- what the stage hands over ----

bool StageViewController::isTimePersonaUsable() { return m_timeKeeping->isTimePersonaUsable(); }
void StageViewController::logTime() { m_timeKeeping->logTime(); }
void StageViewController::requestTimeOff() { m_timeKeeping->requestTimeOff(); }
void StageViewController::startTimerByAsking() { m_timeKeeping->startTimerByAsking(); }
void StageViewController::confirmSickToday() { m_timeKeeping->confirmSickToday(); }
void StageViewController::startTimer(std::optional<TimeEntry> like) { m_timeKeeping->startTimer(std::move(like)); }
void StageViewController::stopTimer() { m_timeKeeping->stopTimer(); }
void StageViewController::dayEndCheck() { m_timeKeeping->dayEndCheck(); }
bool StageViewController::offerTodaysTime(bool asked) { return m_timeKeeping->offerTodaysTime(asked); }
QList<QAction*> StageViewController::yvraActions(QWidget* parent) { return m_timeKeeping->yvraActions(parent); }
QMenu* StageViewController::timerStartMenu(QWidget* parent) { return m_timeKeeping->timerStartMenu(parent); }

// ---- time keeping ----

bool StageTimeKeeping::isTimePersonaUsable() {
    return m_stage.available().contains(yvra) && TimeTracker::shared().isAgentEnabled(yvra);
}

QDate StageTimeKeeping::today() const { return m_stage.clock().now().toLocalTime().date(); }

void StageTimeKeeping::talkToYvra(const std::optional<QString>& placeholder, const std::optional<QString>& opening) {
    if (!isTimePersonaUsable())
        return;
    m_stage.bringOn(yvra, [self = QPointer<StageTimeKeeping>(this), placeholder, opening] {
        if (!self)
            return;
        self->m_stage.openChat(true);
        BalloonPanel* panel = self->m_stage.lease().panel();
        if (!panel)
            return;
        if (placeholder)
            panel->balloon()->setPlaceholder(*placeholder);
        // Without a workspace the chat says how to connect; that stays in place of the question.
        if (opening && CorvaleClient::isConfigured()) {
            self->m_stage.present(panel, *opening, BalloonStatus::plain);
            self->m_stage.placeBalloon();
        }
    });
}

void StageTimeKeeping::yvraAsks(const QString& text, const QList<ChatChoice>& offered,
                                const std::optional<QString>& hint, std::function<void(const ChatChoice&)> onPick) {
    const BalloonLease question = m_stage.claimBalloon();
    m_stage.markStanding(question);
    BalloonPanel* panel = question.panel();
    panel->balloon()->setInputHidden(true);
    m_stage.present(panel, text, BalloonStatus::notice, hint, false);
    panel->balloon()->showChoices(offered, std::move(onPick));
    m_stage.placeBalloon();
    m_stage.player().play({QStringLiteral("GetAttention"), QStringLiteral("Explain")});
}

void StageTimeKeeping::logTime() {
    talkToYvra(
        logTimePlaceholder(),
        tr2(QStringLiteral("What shall I log? Tell me how long, on which project, and the day if it wasn't today."),
            QStringLiteral("Mida login? Ütle, kui kaua, millisele projektile ja päev, kui see polnud täna.")));
}

void StageTimeKeeping::requestTimeOff() {
    talkToYvra(tr2(QStringLiteral("e.g. Friday, and Monday–Wednesday next week"),
                   QStringLiteral("nt reede ning järgmise nädala E–K")),
               tr2(QStringLiteral("When would you like time off? Tell me the days — and whether it's holiday or "
                                  "something else."),
                   QStringLiteral("Millal soovid vabaks võtta? Ütle päevad — ja kas see on puhkus või midagi muud.")));
}

void StageTimeKeeping::startTimerByAsking() {
    talkToYvra(tr2(QStringLiteral("A project's name or code"), QStringLiteral("Projekti nimi või kood")),
               tr2(QStringLiteral("Which project shall I start the timer on?"),
                   QStringLiteral("Millise projekti peale taimeri käivitan?")));
}

void StageTimeKeeping::confirmSickToday() {
    if (!isTimePersonaUsable())
        return;
    m_stage.bringOn(yvra, [self = QPointer<StageTimeKeeping>(this)] {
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
                    self->m_stage.openChat(false);
                    self->m_stage.send(tr2(QStringLiteral("I'm sick today."), QStringLiteral("Olen täna haige.")));
                } else {
                    self->m_stage.closeChat();
                }
            });
    });
}

void StageTimeKeeping::startTimer(std::optional<TimeEntry> like) { runStartTimer(std::move(like)); }

QCoro::Task<> StageTimeKeeping::runStartTimer(std::optional<TimeEntry> like) {
    const QPointer<StageTimeKeeping> self(this);
    const auto started = co_await CorvaleClient::startTimer(like);
    if (!started) {
        if (self)
            self->m_stage.say(started.error().description(), QStringLiteral("Alert"));
        co_return;
    }
    TimeTracker::shared().refresh();
    if (!self)
        co_return;
    self->timerNotice(tr2(QStringLiteral("Timer started: "), QStringLiteral("Taimer käivitatud: ")) +
                      (like ? like->label() : tr2(QStringLiteral("without a project"), QStringLiteral("projektita"))));
}

void StageTimeKeeping::stopTimer() { runStopTimer(); }

QCoro::Task<> StageTimeKeeping::runStopTimer() {
    const QPointer<StageTimeKeeping> self(this);
    const auto stopped = co_await TimeTracker::shared().stop();
    if (!self)
        co_return;
    if (!stopped) {
        self->m_stage.say(stopped.error().description(), QStringLiteral("Alert"));
        co_return;
    }
    if (const auto& entry = *stopped)
        self->timerNotice(tr2(QStringLiteral("Stopped: "), QStringLiteral("Peatatud: ")) + entry->label() +
                          QStringLiteral(" — ") +
                          TimeTracker::clock(static_cast<double>(entry->durationSeconds.value_or(0))));
}

void StageTimeKeeping::timerNotice(const QString& text, bool inItsOwnBalloon) {
    // A conversation in progress is not interrupted; the notice is dropped, not queued.
    if (m_stage.corvaleAgent() != CorvaleAgent::yvra)
        return;
    if (inItsOwnBalloon) {
        m_stage.showMessage(text, QStringLiteral("Explain"), 6, std::nullopt, std::nullopt, BalloonStatus::notice, {});
        return;
    }
    if (m_stage.balloonPanel() && !m_stage.balloonPanel()->balloon()->isInputHidden())
        return;
    m_stage.notify(text, QStringLiteral("Explain"), 6, std::nullopt, std::nullopt, BalloonStatus::notice);
}

void StageTimeKeeping::dayEndCheck() {
    if (!isTimePersonaUsable() || !CorvaleClient::isConfigured() || m_stage.balloonPanel() ||
        m_stage.player().isHidden())
        return;
    const QDateTime now = m_stage.clock().now().toLocalTime();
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

void StageTimeKeeping::dayEndFollowUp() {
    if (!CorvaleClient::isConfigured() || !TimeTracker::shared().isTrackingEnabled())
        return;
    // A balloon opened meanwhile is the user's: the day-end question never replaces it, it waits for it.
    m_stage.requestBalloon(BalloonJob::question, [self = QPointer<StageTimeKeeping>(this)] {
        if (!self || !TimeTracker::shared().state())
            return;
        if (const auto& active = TimeTracker::shared().state()->active) {
            self->m_stage.bringOn(yvra, [self, entry = *active] {
                if (self)
                    self->m_stage.requestBalloon(BalloonJob::question, [self, entry] {
                        if (self)
                            self->askAboutRunningTimer(entry);
                    });
            });
        } else {
            self->offerTodaysTime(false, BalloonJob::question);
        }
    });
}

void StageTimeKeeping::askAboutRunningTimer(const TimeEntry& entry) {
    const QList<ChatChoice> offered = choices(tr2(QStringLiteral("Stop it"), QStringLiteral("Peata")),
                                              tr2(QStringLiteral("Keep it running"), QStringLiteral("Las käib")));
    const QString elapsed = TimeTracker::shared().elapsed().value_or(QString());
    yvraAsks(tr2(QStringLiteral("Your timer on ") + entry.label() + QStringLiteral(" is still running (") + elapsed +
                     QStringLiteral(")."),
                 QStringLiteral("Sinu taimer (") + entry.label() + QStringLiteral(") käib endiselt (") + elapsed +
                     QStringLiteral(").")),
             offered, std::nullopt,
             [self = QPointer<StageTimeKeeping>(this), first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 const BalloonLease question = self->m_stage.lease();
                 if (picked == first)
                     self->stopAtDayEnd(question);
                 else
                     self->followUpWithTodaysTime(question);
             });
}

QCoro::Task<> StageTimeKeeping::stopAtDayEnd(BalloonLease question) {
    const QPointer<StageTimeKeeping> self(this);
    const auto stopped = co_await TimeTracker::shared().stop();
    if (!self)
        co_return;
    if (!stopped) {
        const QString text = stopped.error().description();
        if (question) {
            self->m_stage.showSaid(text, QStringLiteral("Alert"));
        } else {
            self->m_stage.whenBalloonFree([self, text] {
                if (self)
                    self->m_stage.showSaid(text, QStringLiteral("Alert"));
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
    self->followUpWithTodaysTime(self->m_stage.lease());
}

void StageTimeKeeping::followUpWithTodaysTime(const BalloonLease& shown) {
    m_todaysTimeFollowUp = m_stage.scheduler().after(2000ms, [self = QPointer<StageTimeKeeping>(this), shown] {
        if (!self || !shown)
            return; // the user has opened something else since
        // Nothing to offer: the answered question does not stay behind without a way on (a notice closes itself).
        if (!self->offerTodaysTime(false, BalloonJob::userOpened) && !self->m_stage.isAutoDismissArmed())
            self->m_stage.closeChat();
    });
}

bool StageTimeKeeping::offerTodaysTime(bool asked) { return offerTodaysTime(asked, BalloonJob::userOpened); }

bool StageTimeKeeping::offerTodaysTime(bool asked, BalloonJob job) {
    if (!isTimePersonaUsable() || !CorvaleClient::isConfigured() || !TimeTracker::shared().isTrackingEnabled())
        return false;
    const DaySummary summary(today());
    if (summary.active() >= 1800 && !summary.lines().empty()) {
        m_stage.bringOn(yvra, [self = QPointer<StageTimeKeeping>(this), summary, job] {
            if (self)
                self->m_stage.requestBalloon(job, [self, summary] {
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

void StageTimeKeeping::offerDaySummary(const DaySummary& summary) {
    const QList<ChatChoice> offered = choices(tr2(QStringLiteral("Show me"), QStringLiteral("Näita")),
                                              tr2(QStringLiteral("Not today"), QStringLiteral("Täna mitte")));
    const QString duration = DailyReport::format(summary.active());
    yvraAsks(tr2(QStringLiteral("Shall we log today's time? About ") + duration + QStringLiteral(" on this computer."),
                 QStringLiteral("Kas logime tänase aja? Selles arvutis umbes ") + duration + QStringLiteral(".")),
             offered, std::nullopt,
             [self = QPointer<StageTimeKeeping>(this), summary, first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 if (picked == first)
                     self->showDaySummary(summary);
                 else
                     self->m_stage.closeChat();
             });
}

void StageTimeKeeping::showDaySummary(const DaySummary& summary) {
    const QList<ChatChoice> offered =
        choices(tr2(QStringLiteral("Match to projects"), QStringLiteral("Seo projektidega")),
                tr2(QStringLiteral("Not now"), QStringLiteral("Mitte praegu")));
    // Only this road sends recorded activity to the workspace, and only when the user picks it.
    yvraAsks(summary.preview(), offered,
             tr2(QStringLiteral("Matching sends this summary to Corvale."),
                 QStringLiteral("Sidumine saadab selle kokkuvõtte Corvalesse.")),
             [self = QPointer<StageTimeKeeping>(this), forYvra = summary.forYvra(),
              first = offered.first()](const ChatChoice& picked) {
                 if (!self)
                     return;
                 if (picked != first) {
                     self->m_stage.closeChat();
                     return;
                 }
                 self->m_stage.openChat(false);
                 self->m_stage.send(tr2(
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
