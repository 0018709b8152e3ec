#include "workspace/TimeTracker.h"

#include "platform/Clock.h"
#include "workspace/CorvaleClient.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

TimeTracker& TimeTracker::shared() {
    static TimeTracker instance(Clock::system());
    return instance;
}

TimeTracker::TimeTracker(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

void TimeTracker::start() {
    if (m_poll)
        return;
    m_poll = new QTimer(this);
    m_poll->setInterval(pollInterval);
    connect(m_poll, &QTimer::timeout, this, &TimeTracker::refresh);
    m_poll->start();
    m_tick = new QTimer(this);
    m_tick->setInterval(displayInterval);
    connect(m_tick, &QTimer::timeout, this, &TimeTracker::displayTick);
    m_tick->start();
    refresh();
}

void TimeTracker::refresh() {
    if (!CorvaleClient::isConfigured()) {
        if (m_state) {
            m_state.reset();
            emit changed();
        }
        return;
    }
    runRefresh(m_generation);
}

QCoro::Task<> TimeTracker::runRefresh(quint64 generation) {
    QPointer<TimeTracker> self(this);
    struct Finished {
        QPointer<TimeTracker> tracker;
        ~Finished() {
            if (tracker)
                emit tracker->refreshFinished();
        }
    } finished{self};
    // After every wait: the tracker may be gone or the workspace forgotten meanwhile.
    auto current = [&] { return self && self->m_generation == generation; };

    if (!m_agentsReadAt || m_clock.monotonic() - *m_agentsReadAt > agentsMaxAge) {
        auto agents = co_await CorvaleClient::enabledAgents(this);
        if (!current())
            co_return;
        if (agents) {
            m_enabledAgents = std::move(*agents);
            m_agentsReadAt = m_clock.monotonic();
            const auto admin = co_await CorvaleClient::isAdministrator(this);
            if (!current())
                co_return;
            m_isAdministrator = admin.value_or(false);
        }
    }

    auto state = co_await CorvaleClient::timerState(&m_clock, this);
    if (!current() || !state)
        co_return;
    m_state = std::move(*state);
    if (!m_state->enabled) {
        emit changed();
        co_return;
    }

    auto recent = co_await CorvaleClient::recentTimers(this);
    if (!current())
        co_return;
    if (recent)
        m_recent = std::move(*recent);
    emit changed();
}

void TimeTracker::forgetWorkspace() {
    ++m_generation;
    m_enabledAgents.reset();
    m_agentsReadAt.reset();
    m_isAdministrator = false;
    m_state.reset();
    m_recent.clear();
    refresh();
}

void TimeTracker::displayTick() {
    if (isRunning())
        emit changed();
}

std::optional<QString> TimeTracker::elapsed() const {
    if (!m_state || !m_state->active || !m_state->active->startedAt)
        return std::nullopt;
    const double seconds =
        static_cast<double>(m_state->active->startedAt->msecsTo(m_clock.now())) / 1000.0 + m_state->clockSkew;
    return clock(std::max(seconds, 0.0));
}

QCoro::Task<ClientResult<std::optional<TimeEntry>>> TimeTracker::stop() {
    if (!isRunning())
        co_return std::optional<TimeEntry>{};
    QPointer<TimeTracker> self(this);
    auto stopped = co_await CorvaleClient::stopTimer(m_state->active->id);
    if (!stopped)
        co_return std::unexpected(stopped.error());
    if (self)
        self->refresh();
    co_return std::optional<TimeEntry>(std::move(*stopped));
}

QString TimeTracker::clock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Far beyond any real timer, but kept inside the integer range.
    const auto whole = static_cast<qint64>(std::min(std::floor(seconds), 9.0e18));
    return QStringLiteral("%1:%2").arg(whole / 3600).arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'));
}
