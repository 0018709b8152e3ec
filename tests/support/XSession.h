#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A private X session for the few tests that need a real display and screenshots: Xvfb on a free
// display, openbox as window manager, xcompmgr as compositor and, when asked, trayer as tray host.
// Everything it starts ends with the object. Typical use:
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
        bool tray = false; // start trayer and wait until it owns the system tray
    };

    // Whether the programs are installed (trayer only when a tray is asked for).
    static bool available(bool tray = false);
    // A line for GTEST_SKIP() naming what is not installed.
    static std::string missing(bool tray = false);

    explicit XSession(Options options);
    XSession() : XSession(Options{}) {}
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // True once the display answers and the window manager, compositor (and tray) are up.
    bool isRunning() const { return m_error.isEmpty(); }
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

private:
    bool launch(const QString& program, const QStringList& arguments);
    void stopAll();

    Options m_options;
    QString m_display;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_processes; // in start order; ended in reverse
};
