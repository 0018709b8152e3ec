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
#include "stage/StageIntake.h"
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
class ClipboardWatcher;
class FrontmostApp;
class StageMenus;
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

// The stage: the core that owns the character on the desktop, its player, its balloon and who holds it, the
// hand-over and the Hide, and the chat session. Time keeping, notifications, menus and reports, and the intake are
// objects of their own that ask it for the balloon; the forwarders below keep the stage's own names for them.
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
    DorakReportPanel* reportPanel() const;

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
    // A character that is away comes on (an open one stays where it is).
    void appearIfHidden();
    QWidget* window() const;
    QScreen* windowScreen() const;
    // What a click on the message does; empty: nothing.
    void setPendingAction(std::function<void()> action) { m_pendingAction = std::move(action); }
    // Closes the balloon; only a close the user asked for (or the persona's leaving) forgets the documents.
    void close(bool forgetDrops);
    // Once large work is done (a persona left, a long balloon closed, a burst, an upload), its freed heap goes back.
    void trimHeapSoon();
    // The requests to the shell, shared so that menu items keep them whatever becomes of the stage.
    const std::shared_ptr<StageRequests>& sharedRequests() const { return m_requests; }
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

    // ---- file and e-mail intake (its own object; these hand over to it) ----
    StageIntake& intake() { return *m_intake; }
    void setFileDragActive(bool active);
    void updateDropZone();
    bool receiveDrop(const QMimeData* data);
    void offerClipboard(BalloonPanel* panel);
    static QString emailContext(const QList<ForwardedEmail>& emails);
    static const QStringList& uploadable();
    static constexpr int maxFilesPerIntake = StageIntake::maxFilesPerIntake;
    static constexpr int maxEmailsPerIntake = StageIntake::maxEmailsPerIntake;
    static constexpr qint64 maxUploadBytes = StageIntake::maxUploadBytes;
    static constexpr int maxKeptDrops = StageIntake::maxKeptDrops;
    static constexpr int maxCountedLeftOut = StageIntake::maxCountedLeftOut;
    static constexpr std::chrono::milliseconds walkProgressDelay = StageIntake::walkProgressDelay;
    static constexpr std::chrono::milliseconds walkProgressInterval = StageIntake::walkProgressInterval;
    using Picked = StageIntake::Picked;
    using WalkCount = StageIntake::WalkCount;
    using Received = StageIntake::Received;
    void receive(const struct Capture& capture);
    void finishReceiving(const Received& received, const Picked& picked,
                         std::optional<BalloonLease> progress = std::nullopt);
    static Picked collect(const QStringList& locations, WalkCount* count = nullptr);
    static std::shared_ptr<WalkCount> collectInBackground(QStringList locations, QObject* context,
                                                          std::function<void(Picked)> done);
    static QString progress(int done, int total);
    static QString walkProgress(qint64 seen);
    static QString describe(const ForwardedEmail& email);
    static QStringList resultLines(const Received& received, const Picked& picked);
    static BalloonStatus resultStatus(const Received& received, const Picked& picked);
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

    // ---- menus and reports (their own object; these hand over to it) ----
    StageMenus& menus() { return *m_menus; }
    // StatusMenu shares it.
    static QMenu* charactersMenu(CharacterLibrary& library, const std::optional<QString>& current,
                                 std::function<void(const QString&)> choose, QWidget* parent);
    CharacterLibrary& characterLibrary() const { return *m_library; }
    QList<QAction*> ownActions(CorvaleAgent agent, QWidget* parent);
    QList<QAction*> reportActions(CorvaleAgent agent, QWidget* parent);
    QMenu* contextMenu(QWidget* parent);
    void showContextMenu(QPoint globalPosition);
    QMenu* openContextMenu() const;
    void showDorakReport();
    void showReportProgress(QDate day);
    void showReport(const DailyReport::Result& result, QDate day);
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

    CharacterWindow* characterWindow() const;
    void stepIn();
    // A new fill of the open balloon, for a job that goes on in it (a chat turn).
    BalloonLease refill();
    void send(const QString& question, std::optional<QString> choiceRef, bool withDrops);
    void openChatNow(bool focusInput);
    bool isTurnRunning() const;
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
    std::unique_ptr<StageMenus> m_menus;
    std::unique_ptr<StageIntake> m_intake;

    QPointer<CharacterView> m_characterView;
    std::unique_ptr<CharacterPlayer> m_player;
    ChatSession m_chatSession;
    QPointer<BalloonPanel> m_balloonPanel;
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

public:
    // What the intake keeps, named here for the app and the tests; the intake owns it (so these come after it).
    // The stage reaches it through the intake's takeDrops, giveBack and forget calls.
    QList<CorvaleDocument>& droppedDocuments;
    QList<ForwardedEmail>& droppedEmails;
    std::optional<CorvaleAgent>& droppedFor;
    bool& isReceivingFiles;
    ClipboardWatcher*& clipboardWatcher;
    FrontmostApp*& frontmostApp;
};
