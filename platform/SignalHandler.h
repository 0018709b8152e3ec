#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM into a Qt signal on the main thread. A real handler, not SIG_IGN: an ignored
// signal would be inherited by every program the app starts.
class SignalHandler : public QObject {
    Q_OBJECT
public:
    // One instance per process; a second one would fight over the handler.
    explicit SignalHandler(QObject* parent = nullptr);
    ~SignalHandler() override;
    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;

    bool isInstalled() const { return m_installed; }

signals:
    void terminateRequested();

private:
    void drain();

    int m_fds[2] = {-1, -1};
    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
