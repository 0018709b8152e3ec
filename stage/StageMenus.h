#pragma once

#include "activity/DailyReport.h"
#include "stage/BalloonLease.h"
#include "workspace/CorvaleAgent.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class CharacterLibrary;
struct DorakReport;
class DorakReportPanel;
class QAction;
class QMenu;
class QWidget;
class StageViewController;

// The character's menus, the board report panel and the daily report's messages. It keeps its own state and,
// like every feature, asks the stage core for the balloon. Main thread only.
class StageMenus : public QObject {
    Q_OBJECT
public:
    explicit StageMenus(StageViewController& stage);
    ~StageMenus() override;

    // The submenu that lists the characters of `library`: personas numbered 1 to 4 with Ctrl+Alt, the others by
    // their definition's name, a check on `current` and, for two or more, "Next Agent". StatusMenu shares it.
    static QMenu* charactersMenu(CharacterLibrary& library, const std::optional<QString>& current,
                                 std::function<void(const QString&)> choose, QWidget* parent);
    // The persona's own items and the daily-report items, made as children of `parent`.
    QList<QAction*> ownActions(CorvaleAgent agent, QWidget* parent);
    QList<QAction*> reportActions(CorvaleAgent agent, QWidget* parent);
    // The character's context menu, or none while no character is loaded.
    QMenu* contextMenu(QWidget* parent);
    void showContextMenu(QPoint globalPosition);
    // The open context menu, if any.
    QMenu* openContextMenu() const { return m_contextMenu; }

    void showDorakReport();
    DorakReportPanel* reportPanel() const { return m_reportPanel; }
    // The balloon takes the board report's place; the panel follows the character like the balloon.
    void closeReportPanel();
    void placeReportPanel();

    void showReportProgress(QDate day);
    void showReport(const DailyReport::Result& result, QDate day);

private:
    void presentReport(const DorakReport& report);
    void presentDailyReport(const DailyReport::Result& result, QDate day);
    QCoro::Task<> fetchDorakReport();

    StageViewController& m_stage;
    QPointer<QMenu> m_contextMenu;
    QPointer<DorakReportPanel> m_reportPanel;
    // The daily report's progress message, which its result replaces.
    std::optional<BalloonLease> m_reportProgress;
    // The daily report on screen: a newer one takes its place.
    BalloonLease m_reportShown;
};
