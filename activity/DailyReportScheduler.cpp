#include "activity/DailyReportScheduler.h"

#include "platform/Clock.h"
#include "workspace/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

DailyReportScheduler::DailyReportScheduler(QObject* parent)
    : DailyReportScheduler(
          Clock::system(), [](QDate day) { return DailyReport::generate(day); }, parent) {}

DailyReportScheduler::DailyReportScheduler(Clock& clock, Generator generator, QObject* parent)
    : QObject(parent), m_clock(clock), m_generator(std::move(generator)) {}

DailyReportScheduler::~DailyReportScheduler() = default;

void DailyReportScheduler::start() {
    if (m_timer)
        return;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(checkSeconds * 1000);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, &DailyReportScheduler::tick);
    m_timer->start();
    QTimer::singleShot(firstCheckSeconds * 1000, this, &DailyReportScheduler::tick);
}

void DailyReportScheduler::tick() {
    if (!Settings::value(SettingsKey::recordActivity) || m_isGenerating)
        return;
    const QDateTime now = m_clock.now().toLocalTime();
    if (m_lastFailure && m_lastFailure->secsTo(now) < failurePauseSeconds)
        return;
    const QDate today = now.date();
    const QDate yesterday = today.addDays(-1);
    if (yesterday.isValid() && !QFileInfo::exists(DailyReport::reportPath(yesterday)) &&
        DailyReport::activeTime(yesterday) >= minimumActivity) {
        generate(yesterday, true);
        return;
    }
    const int minutes = now.time().hour() * 60 + now.time().minute();
    if (minutes >= Settings::value(SettingsKey::reportMinutes) && !QFileInfo::exists(DailyReport::reportPath(today)) &&
        DailyReport::activeTime(today) >= minimumActivity)
        generate(today, true);
}

void DailyReportScheduler::generate(QDate day, bool automatic) {
    if (m_isGenerating)
        return;
    m_isGenerating = true;
    if (onStart)
        onStart(day, automatic);
    run(QPointer(this), m_generator, day, automatic);
}

QCoro::Task<> DailyReportScheduler::run(QPointer<DailyReportScheduler> self, Generator generator, QDate day,
                                        bool automatic) {
    const DailyReport::Result result = co_await generator(day);
    if (!self)
        co_return;
    if (result)
        self->m_lastFailure.reset();
    else
        self->m_lastFailure = self->m_clock.now();
    if (self->onFinish)
        self->onFinish(day, result, automatic);
    if (self)
        self->m_isGenerating = false;
}
