#pragma once

#include "activity/DailyReport.h"
#include "app/HotKeys.h"
#include "app/SettingsModel.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CharacterWindow;
class Clock;
class DailyReportScheduler;
class GlobalHotKeys;
class QDialog;
class QTimer;
class QWidget;
class SessionEvents;
class SignalHandler;
class StageViewController;
class StatusMenu;
struct CorvaleNotification;

// The application object: wires every long-lived service in a fixed order once launching has finished, owns the
// stage, the character window, the settings window, the report scheduler, the day-end timer and the hot keys, and
// runs the links the app is opened with. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The question the connect link asks before it changes anything.
    struct Confirmation {
        QString message;
        QString information;
        QString accept;
        QString reject;
        // The address as the information shows it (one line) and the server it names, on a line of its own.
        QString address;
        QString server;
    };
    // Hands over the user's answer to a confirmation: true for the first button.
    using Answer = std::function<void(bool)>;

    // What the delegate needs of the world; unset members take the system's. Tests pass recorders.
    struct Services {
        Clock* clock = nullptr;
        std::unique_ptr<DailyReportScheduler> reports;
        // Where the hot keys are grabbed; none: the X display's, and no hot keys without one.
        GlobalHotKeys* hotKeys = nullptr;
        SessionEvents* session = nullptr;
        std::function<std::unique_ptr<StageViewController>()> makeStage;
        std::function<std::unique_ptr<CharacterWindow>()> makeWindow;
        std::function<bool()> hasCharacters;
        // The start-up steps that reach shared services.
        std::function<void()> registerDefaults;
        // The tray menu, which starts the time tracker it shows.
        std::function<std::unique_ptr<StatusMenu>(AppDelegate&)> makeStatusMenu;
        std::function<void()> startEvents;
        // The stream's wait for a desktop key ends at once when there is one now.
        std::function<void()> recheckEvents;
        std::function<void()> refreshTracker;
        std::function<void()> startClipboard;
        std::function<void()> refreshLanguage;
        std::function<void()> startRecorder;
        std::function<void()> closeActivity; // writes the open stretch of activity
        // At quit, while the event loop still exists: ends the event stream and the network it uses.
        std::function<void()> endServices;
        // What a connection change sets off (event stream, language, time tracker).
        SettingsModel::ConnectionSteps connection;
        // Shows a question and returns at once; the answer comes later from the event loop, never from within
        // this call.
        std::function<void(const Confirmation&, Answer)> confirm;
        // Opens a folder in the file manager or a page in the browser.
        std::function<void(const QUrl&)> open;
        // The stage's report balloons: progress of a report asked for by hand, and a report's outcome.
        std::function<void(StageViewController&, QDate)> showReportProgress;
        std::function<void(StageViewController&, const DailyReport::Result&, QDate)> showReport;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The keyring has answered (it does so after start-up has begun): the stream and the timer
    // connect now instead of at their next check.
    void desktopKeyLoaded();
    // A start-up problem the user can act on (no keyring, a hot key another program holds): said on stderr by
    // the caller and shown in the settings window's status line.
    void addNotice(const QString& text);
    const QStringList& notices() const { return m_notices; }
    // Links handed to the app: they wait while it is launching; afterwards they run one by one from the event
    // loop, never inside the caller (a socket's read handler), and not while a confirmation is open.
    void open(const QList<QUrl>& urls);
    // Asks a link's question; the links after it wait until it is answered. One question at a time.
    void confirm(const Confirmation& question, Answer answer);
    bool isConfirming() const { return m_confirming; }

    void openSettings();
    void generateReport(const QDateTime& day);
    void openReportsFolder();
    void openCorvale();
    static QString settingsTitle();
    // The alert the connect link asks its question in; its first button is the default.
    static std::unique_ptr<QDialog> confirmationBox(const Confirmation& c);

    StageViewController* stage() const { return m_stage.get(); }
    CharacterWindow* window() const { return m_window.get(); }
    StatusMenu* statusMenu() const { return m_statusMenu.get(); }
    QWidget* settingsWindow() const { return m_settingsWindow.get(); }
    SettingsModel* settingsModel() const { return m_settingsModel; }
    DailyReportScheduler& reports() { return *m_reports; }
    const std::vector<std::unique_ptr<HotKey>>& shortcuts() const { return m_shortcuts; }
    Clock& clock() const { return *m_clock; }
    const Services& services() const { return m_services; }
    QTimer* dayEndTimer() const { return m_dayEnd.get(); }
    bool isLaunching() const { return m_waitingLinks.has_value(); }

    std::optional<QDateTime> lastAnnouncedReportFailure;
    bool announcedKeyEnded = false;

    // The callbacks start-up installs; reachable for the event stream's and scheduler's tests.
    void notificationArrived(const CorvaleNotification& notification);
    void keyEnded();
    // A later connection went through: a key-ended warning still on screen is about an earlier attempt.
    void keyAccepted();
    void reportStarted(QDate day, bool automatic);
    void reportFinished(QDate day, const DailyReport::Result& result, bool automatic);
    void dayEndTick();

    static constexpr int dayEndSeconds = 300;

private:
    void setUpStage();
    void setUpShortcuts();
    // The settings file could not be used: the user is told, and no workspace is reached until they have looked.
    void announceSettingsProblem();
    void runWaitingLinks();
    void scheduleLinks();
    void runQueuedLinks();

    Services m_services;
    Clock* m_clock;
    std::unique_ptr<DailyReportScheduler> m_reports;
    std::unique_ptr<GlobalHotKeys> m_ownHotKeys;
    // The window goes after the stage: the stage's player animates the view the window holds.
    std::unique_ptr<CharacterWindow> m_window;
    std::unique_ptr<StageViewController> m_stage;
    QPointer<SettingsModel> m_settingsModel; // owned by the settings window
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<StatusMenu> m_statusMenu;
    std::vector<std::unique_ptr<HotKey>> m_shortcuts;
    std::unique_ptr<SignalHandler> m_terminationSource;
    std::unique_ptr<QTimer> m_dayEnd;
    std::optional<QList<QUrl>> m_waitingLinks = QList<QUrl>{};
    QList<QUrl> m_queuedLinks;
    bool m_linksScheduled = false;
    bool m_confirming = false;
    QPointer<QObject> m_keyEndedBalloon;
    bool m_configuredAtLaunch = false;
    QStringList m_notices;
};
