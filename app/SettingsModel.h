#pragma once

#include "platform/LoginItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ActivityRecorder;
class Clock;

// What the settings window needs of the application object; the app fills it in when it makes the
// window. While it is unset, a connection change only saves and re-tests, and the report buttons do nothing.
struct SettingsAppLink {
    std::function<void()> rearmKeyEnded;           // the key-ended warning may show once more
    std::function<void(QDateTime)> generateReport; // a report written now, by hand, for that day
    std::function<void()> openReportsFolder;
    std::function<void()> connected; // a connection check went through
};

// The state of the settings form beyond plain stored settings, and what changing it means: saving
// the desktop key and reconnecting, testing the connection, listing the local models, the login item,
// the window-title permission and the report time. Lives as long as the settings window.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString corvaleKey READ corvaleKey WRITE setCorvaleKey NOTIFY corvaleKeyChanged)
    Q_PROPERTY(QString corvaleStatus READ corvaleStatus NOTIFY corvaleStatusChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QStringList ollamaModels READ ollamaModels NOTIFY ollamaModelsChanged)
    Q_PROPERTY(QString ollamaStatus READ ollamaStatus NOTIFY ollamaStatusChanged)
    Q_PROPERTY(bool canReadWindowTitles READ canReadWindowTitles NOTIFY canReadWindowTitlesChanged)
    Q_PROPERTY(
        bool recordWindowTitles READ recordWindowTitles WRITE setRecordWindowTitles NOTIFY recordWindowTitlesChanged)
    Q_PROPERTY(QDateTime reportTime READ reportTime WRITE setReportTime NOTIFY reportTimeChanged)

public:
    // What a connection change sets off after the key is saved. The defaults reach the shared
    // event stream, the language fetch and the time tracker; tests put recorders in their place.
    struct ConnectionSteps {
        std::function<void()> restartEvents;
        std::function<void()> refreshLanguage;
        std::function<void()> forgetWorkspace;
        static ConnectionSteps shared();
    };

    // The sources are not owned and must outlive the model.
    SettingsModel(Clock& clock, LoginItem& loginItem, ActivityRecorder& recorder, QObject* parent = nullptr);
    ~SettingsModel() override;

    void setAppLink(SettingsAppLink link) { m_app = std::move(link); }
    const std::optional<SettingsAppLink>& appLink() const { return m_app; }
    void setConnectionSteps(ConnectionSteps steps) { m_steps = std::move(steps); }

    QString corvaleKey() const { return m_corvaleKey; }
    // Every new value is saved in the keyring and reconnects everything that depends on it.
    void setCorvaleKey(const QString& key);
    QString corvaleStatus() const { return m_corvaleStatus; }
    // Start-up problems the app reports (no keyring, a held hot key); the status line shows them under the status.
    const QStringList& notices() const { return m_notices; }
    void setNotices(const QStringList& notices);
    QString statusLine() const;
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool enabled);
    std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }
    QStringList ollamaModels() const { return m_ollamaModels; }
    QString ollamaStatus() const { return m_ollamaStatus; }
    bool canReadWindowTitles() const { return m_canReadWindowTitles; }
    // What keeps activity from being recorded here (a Wayland session); empty when nothing does.
    QString recordingLimitation() const;
    bool recordWindowTitles() const { return m_recordWindowTitles; }
    void setRecordWindowTitles(bool on);
    QDateTime reportTime() const { return m_reportTime; }
    void setReportTime(const QDateTime& time);

    // Re-reads the permission and the stored key, re-checks the connection and the model list.
    void refresh();
    // Tests the workspace connection; only the newest check writes the status line.
    void checkConnection(bool resetFirst);
    // A new workspace address was confirmed (Return in its field): reconnect without saving a key.
    void workspaceDidChange();
    // A key was saved and connected elsewhere (a connect link): show it and re-check, without reconnecting again.
    void keyStoredElsewhere();
    void loadOllamaModels();
    // Where titles need a permission the user can grant, this asks; here it re-reads whether they are readable.
    void requestWindowTitleAccess();

    // The report buttons: both reach the app, and do nothing while it has not linked itself.
    void writeTodaysReport();
    void openReportsFolder();

    // Today at that minute of the day; the current time when the day has no such moment.
    QDateTime dateFromMinutes(int minutes) const;

    // A key save, connection check or model-list load is still running (tests wait on it).
    bool isBusy() const { return m_saving || m_checksRunning > 0 || m_loadsRunning > 0; }

signals:
    void corvaleKeyChanged();
    void corvaleStatusChanged();
    void launchAtLoginChanged();
    void launchAtLoginErrorChanged();
    void ollamaModelsChanged();
    void ollamaStatusChanged();
    void canReadWindowTitlesChanged();
    void recordWindowTitlesChanged();
    void reportTimeChanged();

private:
    void setCorvaleStatus(const QString& text);
    void setLaunchAtLoginError(std::optional<QString> text);
    void setOllama(QStringList models, QString status);
    void setCanReadWindowTitles(bool can);
    void connectionChanged();
    QCoro::Task<> saveKeys();
    QCoro::Task<> runCheck(quint64 generation, bool resetFirst);
    QCoro::Task<> runModelLoad();

    Clock& m_clock;
    LoginItem& m_loginItem;
    ActivityRecorder& m_recorder;
    std::optional<SettingsAppLink> m_app;
    ConnectionSteps m_steps;

    QString m_corvaleKey;
    QString m_corvaleStatus;
    QStringList m_notices;
    bool m_launchAtLogin = false;
    std::optional<QString> m_launchAtLoginError;
    QStringList m_ollamaModels;
    QString m_ollamaStatus;
    bool m_canReadWindowTitles = false;
    bool m_recordWindowTitles = false;
    QDateTime m_reportTime;

    quint64 m_checkGeneration = 0; // raised by every check; an older check writes nothing
    int m_checksRunning = 0;
    int m_loadsRunning = 0;
    bool m_saving = false; // a keyring save is in flight
};
