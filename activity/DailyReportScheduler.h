#pragma once

#include "activity/DailyReport.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QTimer;

// Writes the daily report without being asked: yesterday's when it is missing, else today's once
// the report time has passed. One run at a time; no automatic attempt for 30 minutes after a failure.
class DailyReportScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int checkSeconds = 60;
    static constexpr int firstCheckSeconds = 15;
    static constexpr qint64 failurePauseSeconds = 1800;
    static constexpr double minimumActivity = 900;

    using Generator = std::function<QCoro::Task<DailyReport::Result>(QDate)>;

    explicit DailyReportScheduler(QObject* parent = nullptr);
    // Tests pass their own clock and report writer.
    DailyReportScheduler(Clock& clock, Generator generator, QObject* parent = nullptr);
    ~DailyReportScheduler() override;

    std::function<void(QDate day, bool automatic)> onStart;
    std::function<void(QDate day, const DailyReport::Result& result, bool automatic)> onFinish;

    // Starts the checks once: every 60 seconds and once 15 seconds from now.
    void start();
    bool isStarted() const { return m_timer != nullptr; }
    // One run for `day` unless one is under way. By hand: automatic false, skipping the checks.
    void generate(QDate day, bool automatic);
    // The automatic check the timers call.
    void tick();

    bool isGenerating() const { return m_isGenerating; }
    const std::optional<QDateTime>& lastFailure() const { return m_lastFailure; }

private:
    static QCoro::Task<> run(QPointer<DailyReportScheduler> self, Generator generator, QDate day, bool automatic);

    Clock& m_clock;
    Generator m_generator;
    std::unique_ptr<QTimer> m_timer;
    bool m_isGenerating = false;
    std::optional<QDateTime> m_lastFailure;
};
