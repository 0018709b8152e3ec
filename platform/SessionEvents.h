#pragma once

#include <QObject>

// Sleep, wake and screen lock of the user's session, as logind and the session's screen saver
// announce them over D-Bus. Without a system or session bus (CI, containers) the matching
// signals simply never come.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    explicit SessionEvents(QObject* parent = nullptr);

    // The process-wide instance; listens from its first use.
    static SessionEvents& system();

    bool hasSystemBus() const { return m_systemBus; }
    bool hasSessionBus() const { return m_sessionBus; }
    bool isLocked() const { return m_locked; }

signals:
    void willSleep();
    void didWake();
    void locked();
    void unlocked();

public slots:
    // Entry points of the bus signals; also how tests drive the object.
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);
    void sessionLocked();
    void sessionUnlocked();

private:
    void setLocked(bool locked);

    bool m_systemBus = false;
    bool m_sessionBus = false;
    bool m_locked = false;
};
