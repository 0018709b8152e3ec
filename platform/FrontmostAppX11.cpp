#include "platform/FrontmostAppX11.h"

#include <QFile>
#include <QString>

#include <mutex>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

class NoFrontmostApp final : public FrontmostApp {
public:
    std::optional<FrontmostAppInfo> current() override { return std::nullopt; }
    bool canSeeOtherApps() const override { return false; }
};

// Window names and classes are short; a hostile client cannot make us read megabytes.
constexpr uint32_t maxPropertyWords = 4096;

struct ReplyFree {
    void operator()(void* p) const { free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, ReplyFree>;

QString hostName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

QString processName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.read(64)).trimmed();
}

} // namespace

struct X11FrontmostApp::Impl {
    QByteArray display;
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t wmPid = XCB_NONE;
    xcb_atom_t wmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;

    ~Impl() { disconnect(); }

    void disconnect() {
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
    }

    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // A working connection, or null; a broken one is dropped and tried afresh.
    xcb_connection_t* ensureConnected() {
        if (connection && xcb_connection_has_error(connection))
            disconnect();
        if (connection)
            return connection;
        if (display.isEmpty())
            return nullptr;
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(display.constData(), &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return nullptr;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return nullptr;
        }
        connection = c;
        root = it.data->root;
        activeWindow = atom("_NET_ACTIVE_WINDOW");
        wmPid = atom("_NET_WM_PID");
        wmName = atom("_NET_WM_NAME");
        utf8String = atom("UTF8_STRING");
        return connection;
    }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        if (name == XCB_NONE)
            return nullptr;
        auto cookie = xcb_get_property(connection, 0, window, name, type, 0, maxPropertyWords);
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->type == XCB_NONE)
            return nullptr;
        return reply;
    }

    QByteArray bytes(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, xcb_atom_t* actualType = nullptr) {
        auto reply = property(window, name, type);
        if (!reply || reply->format != 8)
            return {};
        if (actualType)
            *actualType = reply->type;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto reply = property(window, name, type);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    QString title(xcb_window_t window) {
        QByteArray name = bytes(window, wmName, utf8String);
        if (!name.isEmpty())
            return QString::fromUtf8(name);
        xcb_atom_t type = XCB_NONE;
        name = bytes(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, &type);
        // STRING is Latin-1; compound text is read the same way, which is right for its ASCII part.
        return type == utf8String ? QString::fromUtf8(name) : QString::fromLatin1(name);
    }

    std::optional<FrontmostAppInfo> current() {
        if (!ensureConnected())
            return std::nullopt;
        const auto active = cardinal(root, activeWindow, XCB_ATOM_WINDOW);
        if (!active || *active == XCB_NONE)
            return std::nullopt;
        const xcb_window_t window = *active;

        // WM_CLASS: instance and class, each ended by a NUL.
        const QList<QByteArray> classParts = bytes(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        const QString instance = classParts.size() > 0 ? QString::fromLocal8Bit(classParts[0]).trimmed() : QString();
        const QString windowClass = classParts.size() > 1 ? QString::fromLocal8Bit(classParts[1]).trimmed() : QString();

        qint64 pid = cardinal(window, wmPid, XCB_ATOM_CARDINAL).value_or(0);
        if (pid > 0) {
            // A process id means something here only for a client on this host.
            const QByteArray machine = bytes(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY);
            if (!machine.isEmpty() && QString::fromLocal8Bit(machine).section(u'\0', 0, 0) != hostName())
                pid = 0;
        }

        FrontmostAppInfo info;
        info.bundleId = !windowClass.isEmpty() ? windowClass : instance;
        info.name = info.bundleId;
        if (info.name.isEmpty() && pid > 0)
            info.name = processName(pid);
        info.pid = pid;
        info.windowTitle = title(window);
        info.isThisProgram = pid > 0 && pid == qint64(::getpid());
        if (xcb_connection_has_error(connection))
            return std::nullopt;
        if (info.bundleId.isEmpty() && info.pid == 0 && info.windowTitle.isEmpty())
            return std::nullopt; // gone, or nothing to tell
        return info;
    }
};

X11FrontmostApp::X11FrontmostApp(QByteArray display) : d(std::make_unique<Impl>()) { d->display = std::move(display); }

X11FrontmostApp::~X11FrontmostApp() = default;

std::optional<FrontmostAppInfo> X11FrontmostApp::current() {
    std::lock_guard lock(d->mutex);
    return d->current();
}

bool X11FrontmostApp::canSeeOtherApps() const {
    std::lock_guard lock(d->mutex);
    return d->ensureConnected() != nullptr;
}

bool X11FrontmostApp::sessionShowsOtherWindows(const QProcessEnvironment& env) {
    if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return false;
    if (env.value(QStringLiteral("XDG_SESSION_TYPE")).compare(u"wayland", Qt::CaseInsensitive) == 0)
        return false;
    return !env.value(QStringLiteral("DISPLAY")).isEmpty();
}

FrontmostApp& FrontmostApp::system() {
    static const bool visible = X11FrontmostApp::sessionShowsOtherWindows(QProcessEnvironment::systemEnvironment());
    if (!visible) {
        static NoFrontmostApp none;
        return none;
    }
    static X11FrontmostApp app(qgetenv("DISPLAY"));
    return app;
}
