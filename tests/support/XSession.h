#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A private X session for the tests that need a real display: Xvfb on a free display, openbox as
// window manager, xcompmgr as compositor and, when asked, trayer as tray host. A bare server (no
// window manager, no compositor) suits tests that set the root's properties themselves.
// Everything it starts ends with the object, or earlier with stop(). Typical use:
//
//     if (!XSession::available()) GTEST_SKIP() << XSession::missing();
//     XSession x;
//     ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
//     QProcess* app = x.start(path, args); // a child on the display (DISPLAY set, Qt on xcb)
//     QImage shot = x.screenshot();
class XSession {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        bool tray = false;         // start trayer and wait until it owns the system tray
        bool windowManager = true; // openbox; without it nothing but the test sets _NET_ACTIVE_WINDOW
        bool compositor = true;    // xcompmgr
        bool whiteRoot = false;    // a white desktop, where a black box painted over it stands out
    };

    // Whether the programs are installed (trayer only when a tray is asked for).
    static bool available(bool tray = false);
    static bool available(const Options& options);
    // A line for GTEST_SKIP() naming what is not installed.
    static std::string missing(bool tray = false);
    static std::string missing(const Options& options);

    explicit XSession(Options options);
    XSession() : XSession(Options{}) {}
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // True once the display answers and the window manager, compositor (and tray) asked for are up,
    // until stop().
    bool isRunning() const { return m_error.isEmpty() && !m_stopped; }
    QString error() const { return m_error; }
    QString display() const { return m_display; } // ":N"
    // The display server's and helpers' process ids, for checking that teardown ended them.
    QList<qint64> processIds() const {
        QList<qint64> ids;
        for (const auto& p : m_processes)
            ids.append(p->processId());
        return ids;
    }
    QSize size() const { return {m_options.width, m_options.height}; }

    // The environment for a child on this display.
    QProcessEnvironment environment() const;
    // The same, for a program that must run as a user of its own: home, XDG folders and a private
    // runtime folder under `home` (one running app per runtime folder), and no desktop key.
    QProcessEnvironment userEnvironment(const QString& home) const;

    struct Result {
        bool finished = false; // false: still running at the time limit (then killed)
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs a program on the display to its end.
    Result run(const QString& program, const QStringList& arguments = {}, int timeoutMs = 30'000) const;
    // Starts a long-running child on the display; the session ends it at teardown.
    QProcess* start(const QString& program, const QStringList& arguments = {});

    // The whole screen as it is now (null when the display does not answer).
    QImage screenshot() const;

    // Ends the server, its helpers and the children started on it now, as when the display goes away
    // under a client. The destructor then has nothing left to end.
    void stop();

private:
    bool launch(const QString& program, const QStringList& arguments);
    void stopAll();

    Options m_options;
    QString m_display;
    QString m_error;
    bool m_stopped = false;
    std::vector<std::unique_ptr<QProcess>> m_processes; // in start order; ended in reverse
};
