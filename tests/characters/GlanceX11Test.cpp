// The glance of a character window on a real X server: it sleeps while the pointer rests and the X server's events
// wake it. The window runs in a child process on a private display, which reports its state on standard output.
#include "characters/CharacterWindow.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr auto glanceChildFlag = "CORVALE_TEST_GLANCE_CHILD";

// A 100 × 100 window at (100, 100) whose figure is its top-left quarter. Prints "state: ..." lines as the glance
// and the hover change; reads "move X Y" lines.
TEST(GlanceChild, Run) {
    if (qEnvironmentVariableIsEmpty(glanceChildFlag))
        GTEST_SKIP() << "runs only as the window of GlanceOnX11";
    CharacterWindow window;
    window.hasPixel = [](QPoint p) { return p.x() < 50 && p.y() < 50; };
    window.setGeometry(100, 100, 100, 100);
    window.show();
    auto say = [](const QByteArray& line) {
        std::fputs(("state: " + line + '\n').constData(), stdout);
        std::fflush(stdout);
    };
    say(PointerWatch::system()->isAvailable() ? "watch available" : "watch unavailable");
    std::optional<bool> glancing, hovered;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (glancing != window.isGlancing()) {
            glancing = window.isGlancing();
            say(*glancing ? "glance on" : "glance off");
        }
        if (hovered != window.isHovered()) {
            hovered = window.isHovered();
            say(*hovered ? "hover 1" : "hover 0");
        }
    });
    poll.start(5);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[128];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(buffer, int(n)).trimmed().split(' ');
        if (words.size() == 3 && words[0] == "move")
            window.move(words[1].toInt(), words[2].toInt());
    });
    QTimer::singleShot(std::chrono::seconds(60), qApp, &QCoreApplication::quit); // never outlive the parent
    QCoreApplication::exec();
}

// The child's state lines, read in order.
class StateLines {
public:
    explicit StateLines(QProcess& process) : m_process(process) {}
    // Reads on until `line` comes; the limit only guards against a hang.
    bool waitFor(const QByteArray& line, int limitMs = 10000) {
        QDeadlineTimer deadline(limitMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray read = m_process.readLine().trimmed();
                if (read == "state: " + line)
                    return true;
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    QProcess& m_process;
};

// Another client that takes the drag selection, as a drag source does when a drag begins.
class DragSelectionOwner {
public:
    explicit DragSelectionOwner(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~DragSelectionOwner() { xcb_disconnect(m_connection); }
    void take() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "XdndSelection";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        ASSERT_NE(atom, nullptr);
        xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }
    xcb_connection_t* m_connection;
};

TEST(GlanceOnX11, SleepsWhileThePointerRestsAndWakesOnMotionButtonsDragsAndMoves) {
    const XSession::Options bare{.width = 640, .height = 480, .windowManager = false, .compositor = false};
    if (!XSession::available(bare) || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    XSession x(bare);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    auto xdotool = [&](QStringList args) { x.run(QStringLiteral("xdotool"), args); };
    // As a mouse moves: the device reports motion (a warp, as `xdotool mousemove` makes, sends no raw event). The
    // pointer is warped next to the point first, so the step is one pixel and no acceleration applies.
    auto moveTo = [&](int px, int py) {
        xdotool({QStringLiteral("mousemove"), QString::number(px - 1), QString::number(py),
                 QStringLiteral("mousemove_relative"), QStringLiteral("1"), QStringLiteral("0")});
    };
    xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("20")});

    QProcess child;
    QProcessEnvironment env = x.environment();
    env.insert(QString::fromLatin1(glanceChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=GlanceChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.closeWriteChannel();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(3000);
        }
    } stop{child};
    StateLines state(child);
    ASSERT_TRUE(state.waitFor("watch available"));

    // Shown under a resting pointer: one look, then sleep.
    ASSERT_TRUE(state.waitFor("glance off"));
    // Motion onto the figure wakes it; the hover test runs; resting again, it sleeps.
    moveTo(120, 120);
    EXPECT_TRUE(state.waitFor("glance on"));
    EXPECT_TRUE(state.waitFor("hover 1"));
    EXPECT_TRUE(state.waitFor("glance off"));
    // A button pressed and released without motion wakes it each time.
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_TRUE(state.waitFor("glance on"));
    EXPECT_TRUE(state.waitFor("glance off"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(state.waitFor("glance on"));
    EXPECT_TRUE(state.waitFor("glance off"));
    // A drag that another client begins while the pointer rests wakes it.
    DragSelectionOwner source(x.display());
    source.take();
    EXPECT_TRUE(state.waitFor("glance on"));
    EXPECT_TRUE(state.waitFor("glance off"));
    // The window moved away from the resting pointer, and back under it: a fresh hover test each time.
    auto tell = [&](const QByteArray& line) {
        child.write(line);
        child.waitForBytesWritten(3000);
    };
    tell("move 300 300\n");
    EXPECT_TRUE(state.waitFor("hover 0"));
    EXPECT_TRUE(state.waitFor("glance off"));
    tell("move 100 100\n");
    EXPECT_TRUE(state.waitFor("hover 1"));
    EXPECT_TRUE(state.waitFor("glance off"));
    // A mouse drag across the screen.
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_TRUE(state.waitFor("glance on"));
    EXPECT_TRUE(state.waitFor("glance off"));
    for (int i = 1; i <= 3; ++i)
        moveTo(120 + 60 * i, 120 + 40 * i);
    EXPECT_TRUE(state.waitFor("glance on"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(state.waitFor("hover 0"));
    EXPECT_TRUE(state.waitFor("glance off"));
}

} // namespace
