#include "platform/FrontmostAppX11.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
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

// Human names of applications from their .desktop files, matched to a window class by the file's
// StartupWMClass or by the file's own name, as docks and task bars do.
class DesktopNames {
public:
    QString nameFor(const QString& windowClass, const QString& instance) {
        if (!m_age.isValid())
            rebuild();
        QString found = lookup(windowClass, instance);
        // Programs get installed while we run; look again now and then.
        if (found.isEmpty() && m_age.elapsed() > 300'000) {
            rebuild();
            found = lookup(windowClass, instance);
        }
        return found;
    }

private:
    QString lookup(const QString& windowClass, const QString& instance) const {
        for (const QHash<QString, QString>* index : {&m_byWmClass, &m_byFileName}) {
            for (const QString& key : {windowClass, instance}) {
                if (key.isEmpty())
                    continue;
                if (auto it = index->constFind(key.toLower()); it != index->constEnd())
                    return *it;
            }
        }
        return {};
    }

    static QString unescape(const QString& value) {
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size()) {
                const QChar next = value[++i];
                // \s, \n, \t and \r all become a blank in a one-line name.
                out += QStringView(u"sntr").contains(next) ? QChar(u' ') : next;
            } else {
                out += value[i];
            }
        }
        return out.trimmed();
    }

    void rebuild() {
        m_byWmClass.clear();
        m_byFileName.clear();
        const QLocale locale = QLocale::system();
        const QString language = QLocale::languageToCode(locale.language());
        const QString full = locale.name(); // e.g. et_EE
        // The first folder holding a file name wins, as in the desktop menu specification.
        const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
        for (const QString& folder : folders) {
            QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString fileName = it.fileInfo().completeBaseName().toLower();
                if (m_byFileName.contains(fileName))
                    continue;
                QFile file(path);
                if (file.size() > 256 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
                    continue;
                bool inEntry = false;
                QString name, localName, languageName, wmClass;
                while (!file.atEnd()) {
                    const QString line = QString::fromUtf8(file.readLine()).trimmed();
                    if (line.startsWith(u'[')) {
                        inEntry = line == u"[Desktop Entry]";
                        continue;
                    }
                    if (!inEntry)
                        continue;
                    const qsizetype eq = line.indexOf(u'=');
                    if (eq <= 0)
                        continue;
                    const QString key = line.left(eq).trimmed();
                    const QString value = unescape(line.mid(eq + 1));
                    if (key == u"Name")
                        name = value;
                    else if (key == QStringLiteral("Name[%1]").arg(full))
                        localName = value;
                    else if (key == QStringLiteral("Name[%1]").arg(language))
                        languageName = value;
                    else if (key == u"StartupWMClass")
                        wmClass = value.toLower();
                }
                const QString chosen = !localName.isEmpty() ? localName : !languageName.isEmpty() ? languageName : name;
                if (chosen.isEmpty())
                    continue;
                m_byFileName.insert(fileName, chosen);
                // Reverse-DNS file names (org.gnome.Nautilus) also answer to their last part.
                if (const qsizetype dot = fileName.lastIndexOf(u'.');
                    dot > 0 && !m_byFileName.contains(fileName.mid(dot + 1)))
                    m_byFileName.insert(fileName.mid(dot + 1), chosen);
                if (!wmClass.isEmpty() && !m_byWmClass.contains(wmClass))
                    m_byWmClass.insert(wmClass, chosen);
            }
        }
        m_age.start();
    }

    QHash<QString, QString> m_byWmClass;
    QHash<QString, QString> m_byFileName;
    QElapsedTimer m_age;
};

} // namespace

struct X11FrontmostApp::Impl {
    QByteArray display;
    std::mutex mutex;
    DesktopNames desktopNames;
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
        info.name = desktopNames.nameFor(windowClass, instance);
        if (info.name.isEmpty())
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
