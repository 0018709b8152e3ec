#include "XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <xcb/xcb.h>

namespace {

QStringList programsFor(const XSession::Options& options) {
    QStringList programs{QStringLiteral("Xvfb")};
    if (options.windowManager)
        programs << QStringLiteral("openbox");
    if (options.compositor)
        programs << QStringLiteral("xcompmgr");
    if (options.tray)
        programs << QStringLiteral("trayer");
    return programs;
}

// A connection to the session's display for the readiness checks and the screenshot.
struct Display {
    explicit Display(const QString& name) : connection(xcb_connect(name.toLocal8Bit().constData(), nullptr)) {}
    ~Display() { xcb_disconnect(connection); }
    bool ok() const { return connection && !xcb_connection_has_error(connection); }
    xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data; }

    xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    bool selectionOwned(const char* name) const {
        auto* reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom(name)), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        free(reply);
        return owned;
    }
    bool rootHasProperty(const char* name) const {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen()->root, atom(name), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool present = reply && reply->type != XCB_ATOM_NONE;
        free(reply);
        return present;
    }

    xcb_connection_t* connection;
};

// Waits for a part of the session to come up; the programs take a moment to start.
bool waitFor(const std::function<bool()>& ready, int timeoutMs = 15'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

bool XSession::available(bool tray) { return available(Options{.tray = tray}); }

bool XSession::available(const Options& options) {
    for (const auto& program : programsFor(options))
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    return true;
}

std::string XSession::missing(bool tray) { return missing(Options{.tray = tray}); }

std::string XSession::missing(const Options& options) {
    QStringList absent;
    for (const auto& program : programsFor(options))
        if (QStandardPaths::findExecutable(program).isEmpty())
            absent << program;
    return ("no X session for this test: not installed: " + absent.join(QStringLiteral(", "))).toStdString();
}

XSession::XSession(Options options) : m_options(options) {
    if (!available(options)) {
        m_error = QString::fromStdString(missing(options));
        return;
    }
    // Xvfb picks a free display itself and writes its number to the descriptor given (here stdout).
    auto xvfb = std::make_unique<QProcess>();
    xvfb->setProgram(QStringLiteral("Xvfb"));
    xvfb->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(options.width).arg(options.height),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (options.whiteRoot)
        xvfb->setArguments(xvfb->arguments() << QStringLiteral("-wr"));
    xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    xvfb->setStandardErrorFile(QProcess::nullDevice());
    xvfb->start();
    QProcess* server = xvfb.get();
    m_processes.push_back(std::move(xvfb));
    if (!server->waitForStarted(10'000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + server->errorString();
        return;
    }
    QByteArray number;
    QDeadlineTimer deadline(15'000);
    while (!number.contains('\n') && !deadline.hasExpired() && server->state() == QProcess::Running) {
        server->waitForReadyRead(100);
        number += server->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not report a display");
        return;
    }
    m_display = u':' + QString::fromLatin1(number.trimmed());
    if (!waitFor([this] { return Display(m_display).ok(); })) {
        m_error = QStringLiteral("display %1 does not answer").arg(m_display);
        return;
    }

    if (options.windowManager &&
        (!launch(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}) ||
         !waitFor([this] { return Display(m_display).rootHasProperty("_NET_SUPPORTING_WM_CHECK"); }))) {
        m_error = QStringLiteral("openbox did not come up on %1").arg(m_display);
        return;
    }
    if (options.compositor && (!launch(QStringLiteral("xcompmgr"), {}) ||
                               !waitFor([this] { return Display(m_display).selectionOwned("_NET_WM_CM_S0"); }))) {
        m_error = QStringLiteral("xcompmgr did not come up on %1").arg(m_display);
        return;
    }
    if (options.tray) {
        const QStringList trayArguments{
            QStringLiteral("--edge"),   QStringLiteral("top"),         QStringLiteral("--align"),
            QStringLiteral("right"),    QStringLiteral("--widthtype"), QStringLiteral("request"),
            QStringLiteral("--height"), QStringLiteral("24"),          QStringLiteral("--SetDockType"),
            QStringLiteral("true"),     QStringLiteral("--expand"),    QStringLiteral("true")};
        if (!launch(QStringLiteral("trayer"), trayArguments) ||
            !waitFor([this] { return Display(m_display).selectionOwned("_NET_SYSTEM_TRAY_S0"); })) {
            m_error = QStringLiteral("trayer did not come up on %1").arg(m_display);
            return;
        }
    }
}

XSession::~XSession() { stopAll(); }

void XSession::stop() {
    m_stopped = true;
    stopAll();
}

void XSession::stopAll() {
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(3'000)) {
            p.kill();
            p.waitForFinished(3'000);
        }
    }
    m_processes.clear();
}

QProcessEnvironment XSession::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QProcessEnvironment XSession::userEnvironment(const QString& home) const {
    auto env = environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("CORVALE_DESKTOP_KEY"));
    return env;
}

bool XSession::launch(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    const bool started = process->waitForStarted(10'000);
    m_processes.push_back(std::move(process));
    return started;
}

XSession::Result XSession::run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(10'000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(3'000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QProcess* XSession::start(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->start(program, arguments);
    process->waitForStarted(10'000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QImage XSession::screenshot() const {
    if (m_display.isEmpty())
        return {};
    Display d(m_display);
    if (!d.ok())
        return {};
    xcb_screen_t* screen = d.screen();
    auto* reply = xcb_get_image_reply(d.connection,
                                      xcb_get_image(d.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                    screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                      nullptr);
    if (!reply)
        return {};
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    QImage image;
    // A depth-24 screen sends 32 bits per pixel in the server's byte order, which is ours here.
    if (reply->depth == 24 && xcb_get_image_data_length(reply) >= width * height * 4) {
        image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
    }
    free(reply);
    return image;
}
