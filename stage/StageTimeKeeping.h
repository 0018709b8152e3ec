#pragma once

#include "characters/DelayedWork.h"
#include "stage/BalloonLease.h"
#include "stage/BalloonPolicy.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DaySummary;
class QAction;
class QMenu;
class QWidget;
class StageViewController;

// Time keeping with yvra: the dialogues, the workspace timer and the day-end question. It keeps its own state and,
// like every feature, asks the stage core for the balloon. Main thread only.
class StageTimeKeeping : public QObject {
    Q_OBJECT
public:
    explicit StageTimeKeeping(StageViewController& stage);

    // The time persona yvra can be brought on: its character is here and the workspace has not switched it off
    // (the enabled personas unknown counts as on). The dialogues, the time menu and the day-end check all ask this.
    bool isTimePersonaUsable();
    void logTime();
    void requestTimeOff();
    void startTimerByAsking();
    void confirmSickToday();
    void startTimer(std::optional<TimeEntry> like = std::nullopt);
    void stopTimer();
    // Once a day after the daily report time: a timer still running, else today's recorded time. The app calls it
    // every 300 seconds.
    void dayEndCheck();
    // True when something is offered (or asked).
    bool offerTodaysTime(bool asked);
    // The time persona's items for the character's context menu, made as children of `parent` (the menu they go
    // into); empty when the persona is unusable or no workspace is connected.
    QList<QAction*> yvraActions(QWidget* parent);
    // The submenu that starts the workspace timer: the recent entries, without a project, another project.
    QMenu* timerStartMenu(QWidget* parent);

private:
    void talkToYvra(const std::optional<QString>& placeholder, const std::optional<QString>& opening);
    void yvraAsks(const QString& text, const QList<ChatChoice>& choices, const std::optional<QString>& hint,
                  std::function<void(const ChatChoice&)> onPick);
    void timerNotice(const QString& text, bool inItsOwnBalloon = false);
    bool offerTodaysTime(bool asked, BalloonJob job);
    void offerDaySummary(const DaySummary& summary);
    void dayEndFollowUp();
    void askAboutRunningTimer(const TimeEntry& entry);
    QCoro::Task<> stopAtDayEnd(BalloonLease question);
    // Two seconds on, today's time, while `shown` still holds the balloon.
    void followUpWithTodaysTime(const BalloonLease& shown);
    void showDaySummary(const DaySummary& summary);
    QCoro::Task<> runStartTimer(std::optional<TimeEntry> like);
    QCoro::Task<> runStopTimer();
    QDate today() const;

    StageViewController& m_stage;
    QMetaObject::Connection m_dayEndFollowUp;
    std::unique_ptr<DelayedWork> m_todaysTimeFollowUp;
};
