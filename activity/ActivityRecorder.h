#pragma once

#include "activity/ActivitySpan.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class Clock;
class FrontmostApp;
class IdleTime;
class SessionEvents;
class QTimer;

// Notes which application the user works in, grows one open stretch while nothing changes and
// appends each finished stretch as one JSON line to the log of the day it started on.
class ActivityRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleSeconds = 20;
    static constexpr double idleSeconds = 300;
    static constexpr qint64 splitSeconds = 120;
    static constexpr int keepDays = 30;
    // Longer than this between two samples (a missed sleep, a stopped process) is no use.
    static constexpr qint64 gapSeconds = 3 * sampleSeconds;

    // The sources are not owned and must outlive the recorder; `events` may be null.
    ActivityRecorder(Clock& clock, FrontmostApp& frontmost, IdleTime& idle, SessionEvents* events = nullptr,
                     QObject* parent = nullptr);
    ~ActivityRecorder() override;

    static ActivityRecorder& shared();
    static const QSet<QString>& awayBundleIDs();

    // Starts recording once; a second call does nothing.
    void start();
    bool isStarted() const { return m_timer != nullptr; }
    void sample();
    void closeCurrent(QDateTime at); // by value: callers pass the open span's own end
    // The day's recorded stretches in file order, the open one last when it started that day.
    QList<ActivitySpan> spans(QDate day) const;
    const std::optional<ActivitySpan>& current() const { return m_current; }

    // False where other applications cannot be seen (a Wayland session): nothing is recorded.
    bool canSeeApps() const;
    // What the settings window shows about recording here; empty when it works as asked.
    QString limitationText() const;

    // Support folder / "Activity" / "yyyy-MM-dd.jsonl"; creates nothing.
    static QString filePath(QDate day);
    static QString folderPath();
    static QString dayName(QDate day);

    void append(const ActivitySpan& span);
    void deleteOldLogs();

private:
    Clock& m_clock;
    FrontmostApp& m_frontmost;
    IdleTime& m_idle;
    std::optional<ActivitySpan> m_current;
    std::unique_ptr<QTimer> m_timer;
    QDate m_retentionDay;
    bool m_locked = false;
};
