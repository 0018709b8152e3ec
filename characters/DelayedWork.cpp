#include "characters/DelayedWork.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>

namespace {

// One object's timers carry every piece of delayed work: no QTimer per step, and cancelling is killTimer.
class TimerHost final : public QObject {
public:
    using QObject::QObject;

    int post(std::chrono::milliseconds delay, std::function<void()> work) {
        const int id = startTimer(delay, Qt::CoarseTimer);
        if (id != 0)
            m_work.insert(id, std::move(work));
        return id;
    }
    void cancel(int id) {
        if (m_work.remove(id))
            killTimer(id);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const int id = event->timerId();
        killTimer(id);
        auto work = m_work.take(id);
        if (work)
            work();
    }

private:
    QHash<int, std::function<void()>> m_work;
};

class MainHandle final : public DelayedWork {
public:
    MainHandle(TimerHost* host, int id) : m_host(host), m_id(id) {}
    ~MainHandle() override {
        if (m_host)
            m_host->cancel(m_id);
    }

private:
    QPointer<TimerHost> m_host;
    int m_id;
};

class MainScheduler final : public Scheduler {
public:
    std::unique_ptr<DelayedWork> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        if (!m_host)
            m_host = new TimerHost(QCoreApplication::instance()); // owned by the application
        return std::make_unique<MainHandle>(m_host, m_host->post(std::max(delay, std::chrono::milliseconds(0)),
                                                                 std::move(work)));
    }

private:
    QPointer<TimerHost> m_host;
};

} // namespace

Scheduler& Scheduler::main() {
    static MainScheduler scheduler;
    return scheduler;
}
