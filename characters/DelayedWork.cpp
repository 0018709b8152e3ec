#include "characters/DelayedWork.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>

namespace {

// One object's timers carry every piece of delayed work: no QTimer per step, and cancelling is killTimer.
// Work is known by its own serial number, never by its timer id: Qt reuses a killed timer's id at once, so a
// step that posts its successor from inside its own timer event would otherwise be cancelled by its old handle.
class TimerHost final : public QObject {
public:
    using QObject::QObject;

    quint64 post(std::chrono::milliseconds delay, std::function<void()> work) {
        const int id = startTimer(delay, Qt::CoarseTimer);
        const quint64 serial = ++m_lastSerial;
        if (id != 0) {
            m_serialByTimer.insert(id, serial);
            m_pending.insert(serial, Pending{id, std::move(work)});
        }
        return serial;
    }
    void cancel(quint64 serial) {
        const auto it = m_pending.find(serial);
        if (it == m_pending.end())
            return;
        killTimer(it->timerId);
        m_serialByTimer.remove(it->timerId);
        m_pending.erase(it);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const int id = event->timerId();
        killTimer(id);
        const auto serial = m_serialByTimer.take(id);
        auto pending = m_pending.take(serial);
        if (pending.work)
            pending.work();
    }

private:
    struct Pending {
        int timerId = 0;
        std::function<void()> work;
    };
    quint64 m_lastSerial = 0;
    QHash<int, quint64> m_serialByTimer;
    QHash<quint64, Pending> m_pending;
};

class MainHandle final : public DelayedWork {
public:
    MainHandle(TimerHost* host, quint64 serial) : m_host(host), m_serial(serial) {}
    ~MainHandle() override {
        if (m_host)
            m_host->cancel(m_serial);
    }

private:
    QPointer<TimerHost> m_host;
    quint64 m_serial;
};

class MainScheduler final : public Scheduler {
public:
    std::unique_ptr<DelayedWork> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        if (!m_host)
            m_host = new TimerHost(QCoreApplication::instance()); // owned by the application
        return std::make_unique<MainHandle>(
            m_host, m_host->post(std::max(delay, std::chrono::milliseconds(0)), std::move(work)));
    }

private:
    QPointer<TimerHost> m_host;
};

} // namespace

Scheduler& Scheduler::main() {
    static MainScheduler scheduler;
    return scheduler;
}
