// The active window of a private Xvfb display, read through EWMH properties.
#include <gtest/gtest.h>

#include "platform/FrontmostAppX11.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// A bare server: the tests name the active window themselves, so no window manager may do it too.
constexpr XSession::Options bareServer{.width = 64, .height = 64, .windowManager = false, .compositor = false};

// WM_CLASS holds the instance and the class, each ended by a NUL.
QByteArray wmClass(const char* instance, const char* windowClass) {
    return QByteArray(instance) + '\0' + QByteArray(windowClass) + '\0';
}

class FrontmostAppX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XSession::available(bareServer))
            GTEST_SKIP() << XSession::missing(bareServer);
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        connection = xcb_connect(display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    void TearDown() override {
        if (connection)
            xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) {
        auto reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = reply->atom;
        free(reply);
        return a;
    }
    xcb_window_t window() {
        const xcb_window_t w = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    void set(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const QByteArray& value) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, property, type, 8, value.size(), value.constData());
    }
    void setCardinal(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t value) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, property, type, 32, 1, &value);
    }
    void activate(xcb_window_t w) {
        setCardinal(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, w);
        xcb_aux_sync();
    }
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

    static QByteArray thisHost() {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return QByteArray(name);
    }

    QByteArray display() const { return server.display().toLocal8Bit(); }

    XSession server{bareServer};
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

TEST_F(FrontmostAppX11Test, ActiveWindowGivesClassProcessAndTitle) {
    const xcb_window_t w = window();
    set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass("cvnotes", "CvNotes"));
    set(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), QStringLiteral("Notes \u2014 \u00fcks").toUtf8());
    set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "old title");
    setCardinal(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 4242);
    set(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, thisHost());
    activate(w);

    X11FrontmostApp frontmost(display());
    EXPECT_TRUE(frontmost.canSeeOtherApps());
    const auto app = frontmost.current();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, QStringLiteral("CvNotes"));
    EXPECT_EQ(app->bundleId, QStringLiteral("CvNotes"));
    EXPECT_EQ(app->pid, 4242);
    EXPECT_EQ(app->windowTitle, QStringLiteral("Notes \u2014 \u00fcks"));
    EXPECT_FALSE(app->isThisProgram);

    // The next window to come to the front is seen on the same connection.
    const xcb_window_t other = window();
    set(other, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass("cvterm", "CvTerm"));
    set(other, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, QByteArray("caf\xe9"));
    activate(other);
    const auto next = frontmost.current();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->name, QStringLiteral("CvTerm"));
    EXPECT_EQ(next->windowTitle, QStringLiteral("caf\u00e9")) << "WM_NAME when there is no _NET_WM_NAME";
    EXPECT_EQ(next->pid, 0);
}

TEST_F(FrontmostAppX11Test, OurOwnProcessIsRecognisedOnlyOnThisHost) {
    const xcb_window_t ours = window();
    set(ours, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass("onyra", "Onyra"));
    setCardinal(ours, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, uint32_t(::getpid()));
    set(ours, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, thisHost());
    activate(ours);
    X11FrontmostApp frontmost(display());
    auto app = frontmost.current();
    ASSERT_TRUE(app.has_value());
    EXPECT_TRUE(app->isThisProgram);

    // The same number from another machine names some other process.
    set(ours, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, "elsewhere.example");
    xcb_aux_sync();
    app = frontmost.current();
    ASSERT_TRUE(app.has_value());
    EXPECT_FALSE(app->isThisProgram);
    EXPECT_EQ(app->pid, 0);
}

TEST_F(FrontmostAppX11Test, DesktopFileGivesTheHumanName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/vendor")));
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(folder + QStringLiteral("/org.example.CorvaleViewer.desktop"),
          "[Desktop Entry]\nType=Application\nName=Corvale\\sViewer\nExec=viewer\n"
          "[Desktop Action New]\nName=New Window\n");
    write(folder + QStringLiteral("/vendor/corvale-sheets.desktop"),
          "[Desktop Entry]\nName=Corvale Sheets\nStartupWMClass=CvSheetsMain\n");

    struct Case {
        QByteArray wmClass;
        QString name;
        QString bundleId;
    };
    for (const Case& c :
         {Case{wmClass("viewer", "org.example.CorvaleViewer"), QStringLiteral("Corvale Viewer"),
               QStringLiteral("org.example.CorvaleViewer")},
          Case{wmClass("corvaleviewer", "Whatever"), QStringLiteral("Corvale Viewer"), QStringLiteral("Whatever")},
          Case{wmClass("main", "CvSheetsMain"), QStringLiteral("Corvale Sheets"), QStringLiteral("CvSheetsMain")},
          Case{wmClass("unknown-tool", "Unknown-tool"), QStringLiteral("Unknown-tool"),
               QStringLiteral("Unknown-tool")}}) {
        const xcb_window_t w = window();
        set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, c.wmClass);
        activate(w);
        X11FrontmostApp frontmost(display());
        const auto app = frontmost.current();
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->name, c.name) << c.wmClass.constData();
        EXPECT_EQ(app->bundleId, c.bundleId);
    }
}

TEST_F(FrontmostAppX11Test, WithoutWindowClassTheProcessNameIsUsed) {
    const xcb_window_t w = window();
    setCardinal(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, uint32_t(::getpid()));
    activate(w);
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(comm.readAll()).trimmed();

    X11FrontmostApp frontmost(display());
    const auto app = frontmost.current();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, expected);
    EXPECT_TRUE(app->bundleId.isEmpty());
}

TEST_F(FrontmostAppX11Test, NoActiveOrAVanishedWindowGivesNothing) {
    X11FrontmostApp frontmost(display());
    EXPECT_EQ(frontmost.current(), std::nullopt) << "no _NET_ACTIVE_WINDOW at all";

    activate(XCB_NONE);
    EXPECT_EQ(frontmost.current(), std::nullopt);

    const xcb_window_t w = window();
    set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass("a", "A"));
    activate(w);
    ASSERT_TRUE(frontmost.current().has_value());
    xcb_destroy_window(connection, w);
    xcb_aux_sync();
    EXPECT_EQ(frontmost.current(), std::nullopt) << "the root still names the destroyed window";
}

TEST_F(FrontmostAppX11Test, ServerGoingAwayIsNoCrash) {
    const xcb_window_t w = window();
    set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass("a", "A"));
    activate(w);
    X11FrontmostApp frontmost(display());
    ASSERT_TRUE(frontmost.current().has_value());

    server.stop();
    EXPECT_EQ(frontmost.current(), std::nullopt);
    EXPECT_EQ(frontmost.current(), std::nullopt);
    // Whether it can see again is not asked here: a test running beside this one may already have started its
    // own server on the freed display number, and reconnecting to that is right.
}

TEST(FrontmostAppX11NoDisplay, NothingToSeeAndNoCrash) {
    for (const QByteArray& display : {QByteArray(), QByteArray(":59999"), QByteArray("not a display")}) {
        X11FrontmostApp frontmost(display);
        EXPECT_FALSE(frontmost.canSeeOtherApps()) << display.constData();
        EXPECT_EQ(frontmost.current(), std::nullopt) << display.constData();
    }
}

struct SessionCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    bool visible;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SessionKind : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionKind, DecidesWhetherOtherWindowsCanBeSeen) {
    QProcessEnvironment env;
    for (const auto& [key, value] : GetParam().env)
        env.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    EXPECT_EQ(X11FrontmostApp::sessionShowsOtherWindows(env), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionKind,
    ::testing::Values(SessionCase{"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true},
                      SessionCase{"DisplayOnly", {{"DISPLAY", ":0"}}, true},
                      SessionCase{"NoDisplay", {{"XDG_SESSION_TYPE", "x11"}}, false},
                      SessionCase{"WaylandWithXWayland", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
                      SessionCase{"WaylandSessionType", {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, false}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

} // namespace
