#pragma once

#include "workspace/ClientError.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class Clock;
class QTimer;

// The desktop's mirror of the workspace timer: its state, the recent entries, the personas the
// workspace has enabled and whether the user administers the workspace.
class TimeTracker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval{60};
    static constexpr std::chrono::seconds displayInterval{30};
    static constexpr std::chrono::seconds agentsMaxAge{1800};

    static TimeTracker& shared();
    explicit TimeTracker(Clock& clock, QObject* parent = nullptr); // tests make their own

    // none until read, while unconfigured, and after forgetWorkspace()
    const std::optional<TimerState>& state() const { return m_state; }
    const QList<TimeEntry>& recent() const { return m_recent; }
    // none: not read yet, which readers take as every persona enabled
    const std::optional<QSet<QString>>& enabledAgents() const { return m_enabledAgents; }
    bool isAdministrator() const { return m_isAdministrator; }
    bool isAgentEnabled(const QString& id) const { return !m_enabledAgents || m_enabledAgents->contains(id); }
    bool isRunning() const { return m_state && m_state->active; }
    bool isTrackingEnabled() const { return m_state && m_state->enabled; }

    // Starts the 60-second poll and the 30-second display tick once, then refreshes.
    void start();
    // Re-reads the workspace; returns at once.
    void refresh();
    // Drops everything known about the workspace, then refreshes. A refresh still running for the
    // old workspace never writes its result.
    void forgetWorkspace();
    // What the display timer does: tell the observer while a timer runs.
    void displayTick();

    // The running timer's time so far against the server's clock, or none.
    std::optional<QString> elapsed() const;

    // Stops the running timer; none (and no request) without one.
    QCoro::Task<ClientResult<std::optional<TimeEntry>>> stop();

    // Whole hours, a colon and two-digit minutes; anything not finite or below zero is 0:00.
    static QString clock(double seconds);

    bool isStarted() const { return m_poll != nullptr; }

signals:
    // After each completed refresh and on each display tick while a timer runs.
    void changed();
    // Every refresh task that reached the workspace has ended (written, failed or dropped as stale).
    void refreshFinished();

private:
    QCoro::Task<> runRefresh(quint64 generation);

    Clock& m_clock;
    std::optional<TimerState> m_state;
    QList<TimeEntry> m_recent;
    QTimer* m_poll = nullptr;
    QTimer* m_tick = nullptr;
    std::optional<QSet<QString>> m_enabledAgents;
    std::optional<std::chrono::milliseconds> m_agentsReadAt; // monotonic
    bool m_isAdministrator = false;
    quint64 m_generation = 0; // raised by forgetWorkspace()
};
