#pragma once

#include <QMetaObject>
#include <QObject>
#include <coroutine>

// `co_await nextSignal(sender, &Sender::signal);` resumes at the next emission, inside it, with the
// signal's arguments left unread. QCoro's own signal awaiter delivers queued and binds every argument,
// and a private signal's tag (QTimer::timeout) then arrives as a reference to null.
template <typename Sender, typename Signal> class NextSignal {
public:
    NextSignal(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    ~NextSignal() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_connection = QObject::connect(
            m_sender, m_signal, m_sender, [handle] { handle.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}

private:
    Sender* m_sender;
    Signal m_signal;
    QMetaObject::Connection m_connection;
};

template <typename Sender, typename Signal> NextSignal<Sender, Signal> nextSignal(Sender* sender, Signal signal) {
    return {sender, signal};
}
