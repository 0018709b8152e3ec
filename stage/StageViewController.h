#pragma once

#include "activity/DailyReport.h"
#include "characters/BalloonPanel.h"
#include "characters/BalloonStatus.h"
#include "characters/CharacterPlayer.h"
#include "characters/CharacterView.h"
#include "characters/DelayedWork.h"
#include "characters/DorakReportPanel.h"
#include "stage/BalloonLease.h"
#include "stage/BalloonPolicy.h"
#include "workspace/ChatSession.h"
#include "workspace/ClientError.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CharacterWindow;
class StageNotifications;
class StageTimeKeeping;
struct Capture;
class Clock;
class DaySummary;
class QAction;
class QMenu;
class QMimeData;
class QScreen;
class QWidget;

// What the stage asks of the application shell. The report items of a menu keep it, so they work whatever becomes
// of the stage.
class StageRequests : public QObject {
    Q_OBJECT
public:
    // Asks the shell to end the app; with nobody listening the application quits.
    void quit();

signals:
    void settingsRequested();
    void reportRequested(QDate day);
    void reportsFolderRequested();
    void quitRequested();
};

// The stage: the one controller that owns the character on the desktop, its balloon, the chat session and the
// board-report panel, and carries every feature the user meets. Its features live in one source file each.
// Main thread only.
class StageViewController : public CharacterPlayerDelegate {
    Q_OBJECT
public:
    // Moves a window's frame to `frame` over `duration` with ease-in-ease-out timing, then calls `done`.
    using FrameAnimator = std::function<void(QWidget* window, QRect frame, std::chrono::milliseconds duration,
                                             std::function<void()> done)>;

    // What the stage needs of the world; tests pass fakes. Unset members take the system's.
    struct Services {
        Scheduler* scheduler = nullptr;
        Clock* clock = nullptr;
        CharacterLibrary* library = nullptr;
        // Makes the player for the stage's view; by default one on the same scheduler, clock and library.
        std::function<std::unique_ptr<CharacterPlayer>(CharacterView&)> makePlayer;
        FrameAnimator animateFrame;
        // Gives freed heap back to the system; default: HeapTrim::giveBack.
        std::function<void()> trimHeap;
    };

    explicit StageViewController(QObject* parent = nullptr);
    explicit StageViewController(Services services, QObject* parent = nullptr);
    ~StageViewController() override;

    // Start-up connects the shell to these.
    StageRequests& requests() const { return *m_requests; }

    // ---- core ----
    CharacterView* characterView() const { return m_characterView; }
    CharacterPlayer& player();
    ChatSession& chatSession() { return m_chatSession; }
    BalloonPanel* balloonPanel() const { return m_balloonPanel; }
    DorakReportPanel* reportPanel() const { return m_reportPanel; }

    // Makes the stage the window's content and loads its view (the player and the view's callbacks).
    void install(CharacterWindow& window);
    void viewDidLoad();
    void viewDidAppear();
    void appear(bool entrance);
    void bringOn(const QString& id, std::function<void()> then = {});
    QString nextCharacter();
    void play(const QString& name, std::function<void()> then);
    // The window's new bottom-left origin, in screen coordinates with y running up.
    void move(QPointF to);
    void applySize(const CharacterSheet& sheet);
    void settingsDidChange();
    // A key while the stage has the keyboard (a Qt key code); true when the stage used it.
    bool keyDown(int key);

    bool isHandOverRunning() const { return m_handOver.has_value(); }
    std::optional<QString> handOverTarget() const {
        return m_handOver ? std::optional<QString>(m_handOver->target) : std::nullopt;
    }

    // The move's duration for a distance in points: distance / 500 seconds, kept within 0.3 and 3 seconds.
    static std::chrono::milliseconds moveDuration(double distance);
    // The frame that fits a character of size w × h into place, all in bottom-left coordinates.
    static QRectF sizedFrame(const QRectF& current, const std::optional<QRectF>& visible, double w, double h);

    // ---- CharacterPlayerDelegate ----
    void playerWantsToAppear(CharacterPlayer& player) override;
    void playerWantsToDisappear(CharacterPlayer& player) override;
    void playerWillSwitchTo(CharacterPlayer& player, const CharacterSheet& sheet) override;
    void playerDidSwitchTo(CharacterPlayer& player, const CharacterSheet& sheet) override;

    // ---- balloon routines ----
    CorvaleAgent corvaleAgent();
    // Every call starts a new fill of the balloon, which ends the one before (and its pending auto-close).
    BalloonPanel* makeBalloon(bool activate);
    // makeBalloon, and the lease of the fill it started.
    BalloonLease takeBalloon(bool activate);
    // The balloon for a new message: the chat turn on its way and the last message's click action are let go.
    BalloonLease claimBalloon(bool activate = false);
    // claimBalloon, after a character that is away comes on.
    BalloonLease openBalloon(bool activate = false);
    // What the features share of the core.
    void noteInteraction();
    // Counts shown notifications: after a burst the freed heap goes back.
    void noteNotificationShown();
    bool isUserTyping() const;
    // Cancels the running question; true when it carried drops that went back.
    bool cancelQuestion();
    Clock& clock() const { return *m_clock; }
    Scheduler& scheduler() const { return *m_scheduler; }
    const QStringList& available() const;
    void placeBalloon();
    void present(BalloonPanel* panel, const QString& text, BalloonStatus status,
                 const std::optional<QString>& hint = std::nullopt, bool clickable = false);
    // The fill the balloon shows now; holds nothing while no balloon is open.
    BalloonLease lease() const { return BalloonLease(m_fill); }
    // Closes the balloon after `delay` while this fill still holds it and its input bar stays hidden. One
    // auto-close at a time: it belongs to the fill and ends with it.
    void autoClose(const BalloonLease& lease, std::chrono::milliseconds delay);
    // Runs `then` once no balloon is open: now, or after the current one closes (and never during a hand-over or
    // a Hide). What a replaced job still has to say waits here, in order: it asks as a result.
    void whenBalloonFree(std::function<void()> then);

    // ---- who holds the balloon ----
    using BalloonJob = ::BalloonJob;
    using BalloonVerdict = ::BalloonVerdict;
    using Occupant = ::BalloonOccupant;
    using Presence = ::StagePresence;
    Occupant occupant() const;
    Presence presence() const;
    // Shows now (`show` runs at once), holds `show` until the balloon is free, or drops it, as the policy says.
    BalloonVerdict requestBalloon(BalloonJob job, std::function<void()> show);
    // Marks a fill: a standing question, or an answer or result the user waited for.
    void markStanding(const BalloonLease& lease);
    void markAwaited(const BalloonLease& lease);
    bool isHiding() const { return m_hiding; }
    // Notifications that wait are kept newest first up to this many; older ones stay unread in the workspace.
    static constexpr int maxHeldNotifications = 3;
    // An answer or result unread this long no longer keeps what waits from the balloon.
    static constexpr std::chrono::seconds awaitedStands{60};
    void notify(const QString& message, const std::optional<QString>& animation = std::nullopt, double seconds = 0,
                const std::optional<QString>& hint = std::nullopt, const std::optional<QString>& title = std::nullopt,
                BalloonStatus status = BalloonStatus::plain, std::function<void()> action = {});
    // notify, shown now without asking (for a job the policy has let through).
    void showMessage(const QString& message, const std::optional<QString>& animation, double seconds,
                     const std::optional<QString>& hint, const std::optional<QString>& title, BalloonStatus status,
                     std::function<void()> action);
    void showSaid(const QString& message, const std::optional<QString>& animation);
    void say(const QString& message, const std::optional<QString>& animation = std::nullopt);
    void show(const ClientError& error, BalloonPanel* panel);
    void showNotConnected(BalloonPanel* panel);
    void closeChat();
    bool hasPendingAction() const { return static_cast<bool>(m_pendingAction); }
    bool isAutoDismissArmed() const { return m_fill && m_fill->autoClose; }

    // ---- chat ----
    void openChat(bool focusInput);
    // A prepared question (a choice, the sick day, the day summary, a link's ask): it carries nothing dropped.
    void send(const QString& question, std::optional<QString> choiceRef = std::nullopt);
    // What the user typed into the balloon: it also carries what was dropped on this persona.
    void sendTyped(const QString& question);
    // Opens the chat with the question waiting in its input field; only the user sends it.
    void offerQuestion(const QString& question);
    void offer(const QList<ChatChoice>& choices, BalloonPanel* panel);
    static QString greeting(CorvaleAgent agent);
    static QString placeholder(CorvaleAgent agent);
    static QStringList animations(const QString& tool);

    // ---- filled by the intake of files and e-mails ----
    QList<CorvaleDocument> droppedDocuments;
    QList<ForwardedEmail> droppedEmails;
    // The persona the kept documents and e-mails were given to.
    std::optional<CorvaleAgent> droppedFor;
    bool isReceivingFiles = false;
    // A drag of droppable content anywhere on screen started or ended (the character window tells it).
    void setFileDragActive(bool active);
    void updateDropZone();
    bool receiveDrop(const QMimeData* data);
    void offerClipboard(BalloonPanel* panel);
    static QString emailContext(const QList<ForwardedEmail>& emails);

    // ---- file and e-mail intake ----
    // The lower-cased extensions the workspace's knowledge base takes.
    static const QStringList& uploadable();
    static constexpr int maxFilesPerIntake = 50;
    static constexpr int maxEmailsPerIntake = 50;
    static constexpr qint64 maxUploadBytes = 104'857'600;
    static constexpr int maxKeptDrops = 20;

    // A walk stops counting what it leaves out here, and stops altogether once it also has its files.
    static constexpr int maxCountedLeftOut = 1000;
    // A drop still being looked through after this long shows how far it got.
    static constexpr std::chrono::milliseconds walkProgressDelay{500};
    static constexpr std::chrono::milliseconds walkProgressInterval{250};

    // What an intake will send: files to upload in order, e-mails found in folders, names that stay behind,
    // usable files over the limit, and whether more were left out than counted.
    struct Picked {
        QStringList files;
        QStringList emails;
        QStringList skipped;
        int leftOut = 0;
        bool countStopped = false;
    };
    // How far a walk has got, read on the main thread while a worker walks; setting `stop` ends it early.
    struct WalkCount {
        std::atomic<qint64> seen{0};
        std::atomic<bool> stop{false};
    };
    // What came back: saved documents and forwarded e-mails as sent, failures as "name (reason)".
    struct Received {
        QList<CorvaleDocument> documents;
        QList<ForwardedEmail> emails;
        QStringList failed;
    };

    // Where a clipboard offer and a drop's source name come from; unset: the desktop's own.
    class ClipboardWatcher* clipboardWatcher = nullptr;
    class FrontmostApp* frontmostApp = nullptr;

    // Sends what a drop or an accepted clipboard offer delivered.
    void receive(const struct Capture& capture);
    // The result replaces the intake's progress while `progress` still holds the balloon; without a progress it
    // fills the balloon at once. A replaced progress leaves the result to wait for a free balloon, and then it
    // does not take the keyboard.
    void finishReceiving(const Received& received, const Picked& picked,
                         std::optional<BalloonLease> progress = std::nullopt);
    static Picked collect(const QStringList& locations, WalkCount* count = nullptr);
    // `collect` on a worker thread; `done` gets the result on the main thread. When `context` goes first, the walk
    // is stopped and `done` never runs.
    static std::shared_ptr<WalkCount> collectInBackground(QStringList locations, QObject* context,
                                                          std::function<void(Picked)> done);
    static QString progress(int done, int total);
    static QString walkProgress(qint64 seen);
    static QString describe(const ForwardedEmail& email);
    // The result's lines, in the order shown.
    static QStringList resultLines(const Received& received, const Picked& picked);
    static BalloonStatus resultStatus(const Received& received, const Picked& picked);

    // One send loop: e-mails first, then files, strictly one after another.
    static QCoro::Task<> sendIntake(QPointer<StageViewController> self, BalloonLease lease, QStringList emails,
                                    Picked picked, QStringList failedBefore);
    // ---- end file and e-mail intake ----
    // ---- time keeping (its own object; these hand over to it) ----
    StageTimeKeeping& timeKeeping() { return *m_timeKeeping; }
    bool isTimePersonaUsable();
    void logTime();
    void requestTimeOff();
    void startTimerByAsking();
    void confirmSickToday();
    void startTimer(std::optional<TimeEntry> like = std::nullopt);
    void stopTimer();
    void dayEndCheck();
    bool offerTodaysTime(bool asked);
    QList<QAction*> yvraActions(QWidget* parent);
    QMenu* timerStartMenu(QWidget* parent);
    // ---- end time keeping ----

    // ---- menus and reports ----
    // The submenu that lists the characters of `library`: personas numbered 1 to 4 with Ctrl+Alt, the others by
    // their definition's name, a check on `current` and, for two or more, "Next Agent". StatusMenu shares it.
    static QMenu* charactersMenu(CharacterLibrary& library, const std::optional<QString>& current,
                                 std::function<void(const QString&)> choose, QWidget* parent);
    CharacterLibrary& characterLibrary() const { return *m_library; }
    // The persona's own items and the daily-report items, made as children of `parent`.
    QList<QAction*> ownActions(CorvaleAgent agent, QWidget* parent);
    QList<QAction*> reportActions(CorvaleAgent agent, QWidget* parent);
    // The character's context menu, or none while no character is loaded.
    QMenu* contextMenu(QWidget* parent);
    void showContextMenu(QPoint globalPosition);
    // The open context menu, if any.
    QMenu* openContextMenu() const { return m_contextMenu; }
    void showDorakReport();
    void showReportProgress(QDate day);
    void showReport(const DailyReport::Result& result, QDate day);

private:
    void presentReport(const DorakReport& report);
    void presentDailyReport(const DailyReport::Result& result, QDate day);
    void closeReportPanel();
    QCoro::Task<> fetchDorakReport();

    QPointer<QMenu> m_contextMenu;
    // The daily report's progress message, which its result replaces.
    std::optional<BalloonLease> m_reportProgress;
    // The daily report on screen: a newer one takes its place.
    BalloonLease m_reportShown;

public:
    // ---- end menus and reports ----

    // ---- notifications and approvals (their own object; these hand over to it) ----
    StageNotifications& notifications() { return *m_notifications; }
    void showCorvaleNotification(const CorvaleNotification& notification);
    // A message whose click opens `url` (the URL-scheme notify command); an empty url gives neither hint nor action.
    // (Only a QUrl picks this form, so that a hint given as text keeps meaning the other one.)
    template <std::same_as<QUrl> Url>
    void notify(const QString& message, const std::optional<QString>& animation, double seconds, const Url& url) {
        notifyWithURL(message, animation, seconds, url);
    }
    void presentDecision(const QString& approvalId, const CorvaleNotification& notification);
    static std::optional<QString> decisionBody(const CorvaleApproval& approval);
    // ---- end notifications and approvals ----

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HandOver {
        QString target;
        std::vector<std::function<void()>> arrivals;
    };

    QWidget* window() const;
    CharacterWindow* characterWindow() const;
    QScreen* windowScreen() const;
    // A character that is away comes on (an open one stays where it is).
    void appearIfHidden();
    void stepIn();
    // A new fill of the open balloon, for a job that goes on in it (a chat turn).
    BalloonLease refill();
    void send(const QString& question, std::optional<QString> choiceRef, bool withDrops);
    void openChatNow(bool focusInput);
    // Closes the balloon; only a close the user asked for (or the persona's leaving) forgets the documents.
    void close(bool forgetDrops);
    bool isTurnRunning() const;
    void showReceived(const Received& received, const Picked& picked, bool mayTakeKeyboard);
    // After the walk: `walkProgress` is the walk's progress fill when it was shown.
    void receiveCollected(const Capture& capture, Picked picked,
                          std::optional<BalloonLease> walkProgress = std::nullopt);
    // A walk's progress may show: the balloon is what it was at the drop (the drop is the user's), no question is on
    // its way and the character is on stage.
    bool mayShowIntakeProgress(bool hadBalloon, const BalloonLease& atDrop) const;
    void speak(const QString& text);
    void stopSpeech();

    Scheduler* m_scheduler;
    Clock* m_clock;
    CharacterLibrary* m_library;
    std::function<std::unique_ptr<CharacterPlayer>(CharacterView&)> m_makePlayer;
    FrameAnimator m_animateFrame;
    std::shared_ptr<StageRequests> m_requests = std::make_shared<StageRequests>();
    std::unique_ptr<StageTimeKeeping> m_timeKeeping;
    std::unique_ptr<StageNotifications> m_notifications;

    QPointer<CharacterView> m_characterView;
    std::unique_ptr<CharacterPlayer> m_player;
    ChatSession m_chatSession;
    QPointer<BalloonPanel> m_balloonPanel;
    QPointer<DorakReportPanel> m_reportPanel;
    std::function<void()> m_pendingAction;
    std::shared_ptr<BalloonLease::Fill> m_fill;
    struct Held {
        BalloonJob job;
        std::function<void()> show;
    };
    std::vector<Held> m_held;
    void hold(BalloonJob job, std::function<void()> show);
    void scheduleDrain();
    // The held jobs the user waits for most first, one at a time while the balloon is free.
    void drainHeld(bool userOpenedOnly = false);
    bool m_hiding = false;
    bool m_fileDragActive = false;
    bool m_filesOver = false;
    quint64 m_hideGeneration = 0;
    // The question on its way and what it carries, put back when it is cancelled before anything was posted.
    struct InFlight {
        QList<CorvaleDocument> documents;
        QList<ForwardedEmail> emails;
        CorvaleAgent agent;
        bool hadThread;
    };
    std::optional<InFlight> m_inFlight;

    std::unique_ptr<DelayedWork> m_freeBalloonWork;
    // Once large work is done (a persona left, a long balloon closed, a burst, an upload), its freed heap goes back.
    void trimHeapSoon();
    std::function<void()> m_trimHeap;
    std::unique_ptr<DelayedWork> m_heapTrim;
    int m_notificationsSinceTrim = 0;
    std::optional<HandOver> m_handOver;

    // The late runs of play(_:then:), cancelled with the stage.
    std::map<quint64, std::unique_ptr<DelayedWork>> m_fallbacks;
    quint64 m_lastFallback = 0;
    bool m_viewLoaded = false;

    void notifyWithURL(const QString& message, const std::optional<QString>& animation, double seconds,
                       const QUrl& url);
};
