#pragma once

#include "workspace/ClientError.h"
#include "workspace/SseParser.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QNetworkReply;

// The workspace's live news over one long-lived server-sent-event response: notifications for
// the user, and the progress of agent turns. Kept open for the life of the program; reconnects
// after 2 s doubling to 60 s, checks every 30 s while unconfigured, waits 600 s after the desktop
// key was refused. Everything runs on the main thread.
class CorvaleEvents : public QObject {
    Q_OBJECT
public:
    // A running turn's listener; the chat session adds and removes them.
    struct TurnListener {
        QString text; // the answer as the "delta" events built it so far
        std::function<void(const TurnProgress&)> handler;
    };

    enum class State { stopped, waiting, connecting, connected };

    static CorvaleEvents& shared();
    explicit CorvaleEvents(QObject* parent = nullptr);
    ~CorvaleEvents() override;

    // Survive reconnections: a turn's events on a later connection reach the same listener.
    QHash<QString, TurnListener> turnListeners;

    // Starts the connection loop unless one is running.
    void start();
    // Drops the running loop, forgets the access token, then starts afresh (back-off at 2 s).
    void restart();
    // Ends the loop and drops the open connection (program exit, tests).
    void stop();
    // Ends a wait for the address or the desktop key at once when both are there now; the keyring
    // answers after start-up, and its key must not sit out the 30 s wait.
    void recheckConfiguration();

    State state() const { return m_state; }
    // The wait in progress, when the loop is waiting.
    std::optional<std::chrono::seconds> currentWait() const;
    // Ends a wait whose time has come. A timer calls it; tests call it after moving a FakeClock.
    void tick();

    // Test seams: the clock behind the waits and the stream's idle time-out (60 s).
    void setClock(Clock* clock);
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    void setParserLimits(SseParser::Limits limits) { m_limits = limits; }

    // Handles one complete event of the stream.
    void dispatch(const QString& event, const QString& data);
    // Takes bytes of the open stream's body as one read hands them over (readyRead; tests). A large read is
    // worked through in slices with the event loop running between them.
    void receive(const QByteArray& bytes);

signals:
    void notificationReceived(const CorvaleNotification& notification);
    // The workspace refused the desktop key; the stream waits 600 s before it tries again.
    void keyEnded();

private:
    struct Connection;

    void step();
    void wait(std::chrono::seconds duration);
    void listen();
    QCoro::Task<> open(quint64 generation);
    void onHead(const std::shared_ptr<Connection>& connection);
    void onBytes(const std::shared_ptr<Connection>& connection);
    void onFinished(const std::shared_ptr<Connection>& connection);
    void failed(const ClientError& error);
    void succeeded();
    void backOff();
    void cancel();
    void dispatchProgress(const QJsonObject& object);
    void work(const std::shared_ptr<Connection>& connection);
    void finish(const std::shared_ptr<Connection>& connection);
    void deliverHeldText();

    Clock* m_clock;
    State m_state = State::stopped;
    bool m_running = false;
    quint64 m_generation = 0;
    int m_backoff = 2;
    bool m_waitingForConfiguration = false;
    std::chrono::seconds m_waitLength{0};
    std::chrono::milliseconds m_deadline{0};
    QTimer m_timer;
    std::chrono::milliseconds m_idleTimeout{60'000};
    SseParser::Limits m_limits;
    std::shared_ptr<Connection> m_connection;
    // Runs the next slice of a large read.
    QTimer m_slices;
    // While a slice is read, a turn's deltas are folded: its listener hears the text once, before any
    // other event and at the end of the slice.
    bool m_folding = false;
    std::optional<QString> m_heldTurn;
};
