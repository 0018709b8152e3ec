#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class DelayedWork;
class Scheduler;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimeEdit;
class QVBoxLayout;
class SettingsModel;
class SettingsSwitch;

// The settings window: one form of four sections (the workspace connection, the daily report, the
// assistant, general options). Plain settings are written on every edit; the rest goes through the
// model. Made once by the app and kept; closing only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 460;
    // The prefix of the desktop keys the workspace issues, shown as the key field's prompt.
    static constexpr auto desktopKeyPrefix = "cdk_";

    // Takes the model over (it becomes the window's child).
    explicit SettingsWindow(SettingsModel* model, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    static QString settingsTitle();
    // The label of the automatic language choice, naming the workspace's language when it is known.
    static QString automaticLanguageLabel();

    SettingsModel& model() const { return *m_model; }
    // Shows the window, brings it to the front and gives it the keyboard.
    void present();
    // The tallest the window may be before its form scrolls; the screen's height unless set (tests).
    void setHeightLimit(int pixels);
    // Where the pause after typing in the key field is timed; the main thread's timers unless set (tests).
    void useScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }
    // How long typing in the key field pauses before the key is saved and tried.
    static constexpr std::chrono::milliseconds keyPause{800};

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFrame* addSection(QLabel*& header, const QString& name);
    void retranslate();
    void languageDidChange();
    // Every bound row, or only the one bound to `only`'s line edit (the switches and pickers always).
    void syncSettings(const QString& only = {});
    void syncModel();
    void rebuildReportModels();
    void updateRows();
    void fitHeight();
    void setSize(int index);
    void setLanguage(int index);
    void commitWorkspace(bool returnPressed);
    void commitKey();
    void settingChanged(const QString& key);

    SettingsModel* m_model;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QVBoxLayout* m_sections = nullptr;
    std::optional<int> m_heightLimit;
    Scheduler* m_scheduler;
    std::unique_ptr<DelayedWork> m_keyPauseWork; // set while typed key characters wait for a pause

    // Corvale
    QLabel* m_corvaleHeader = nullptr;
    QLabel* m_workspaceLabel = nullptr;
    QLineEdit* m_workspaceField = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLineEdit* m_keyField = nullptr;
    QLabel* m_corvaleStatus = nullptr;
    QPushButton* m_getKey = nullptr;
    QLabel* m_keyHelp = nullptr;
    QLabel* m_notificationsLabel = nullptr;
    SettingsSwitch* m_notifications = nullptr;

    // Daily report
    QLabel* m_reportHeader = nullptr;
    QLabel* m_recordActivityLabel = nullptr;
    SettingsSwitch* m_recordActivity = nullptr;
    QLabel* m_windowTitlesLabel = nullptr;
    SettingsSwitch* m_windowTitles = nullptr;
    QWidget* m_limitationRow = nullptr;
    QLabel* m_limitation = nullptr;
    QLabel* m_reportTimeLabel = nullptr;
    QTimeEdit* m_reportTime = nullptr;
    QLabel* m_reportModelLabel = nullptr;
    QComboBox* m_reportModel = nullptr;
    QLabel* m_ollamaLabel = nullptr;
    QLineEdit* m_ollamaField = nullptr;
    QLabel* m_ollamaStatus = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_reportNote = nullptr;
    QPushButton* m_writeReport = nullptr;
    QPushButton* m_openReports = nullptr;

    // Assistant
    QLabel* m_assistantHeader = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QComboBox* m_size = nullptr;
    QLabel* m_idleLabel = nullptr;
    SettingsSwitch* m_idle = nullptr;
    QLabel* m_speakLabel = nullptr;
    SettingsSwitch* m_speak = nullptr;

    // General
    QLabel* m_generalHeader = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_loginLabel = nullptr;
    SettingsSwitch* m_login = nullptr;
    QWidget* m_loginErrorRow = nullptr;
    QLabel* m_loginError = nullptr;
    QLabel* m_hotKeyNote = nullptr;
};
