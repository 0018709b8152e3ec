#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <memory>

// `co_await nextSignal(sender, &Sender::signal);` resumes at the next emission, inside it, with the
// signal's arguments left unread; or when the sender is destroyed, which the caller tells by a
// QPointer, so that a fake gone with its test leaves no task waiting. QCoro's own signal awaiter
// delivers queued and binds every argument, and a private signal's tag (QTimer::timeout) then
// arrives as a reference to null.
template <typename Sender, typename Signal> class NextSignal {
public:
    NextSignal(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    ~NextSignal() {
        QObject::disconnect(m_connections[0]);
        QObject::disconnect(m_connections[1]);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto connections = m_connections;
        auto resume = [connections, handle] {
            QObject::disconnect(connections[0]);
            QObject::disconnect(connections[1]);
            handle.resume();
        };
        m_connections[0] = QObject::connect(m_sender, m_signal, m_sender, resume);
        m_connections[1] = QObject::connect(m_sender, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    Sender* m_sender;
    Signal m_signal;
    std::shared_ptr<QMetaObject::Connection[]> m_connections = std::make_shared<QMetaObject::Connection[]>(2);
};

template <typename Sender, typename Signal> NextSignal<Sender, Signal> nextSignal(Sender* sender, Signal signal) {
    return {sender, signal};
}
