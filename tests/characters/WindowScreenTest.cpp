// Starts the app on a private X server and looks at the screen: the character must be where its window is, and
// its transparent parts must show what lies behind the window.
#include "fixtures/CharacterFixture.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// The app's window alone on a white desktop, with or without a compositor.
XSession::Options serverFor(bool compositor) {
    return {.width = 640, .height = 480, .windowManager = false, .compositor = compositor, .whiteRoot = true};
}

bool haveTools(bool compositor) {
    if (!XSession::available(serverFor(compositor)))
        return false;
    for (const char* tool : {"xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

// Waits for a condition, giving up after `limitMs`; the limit only guards against a hang.
template <typename F> bool eventually(F condition, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

// The app started on a private X server with one fixture character, and its window found.
class RunningApp {
public:
    explicit RunningApp(bool compositor) : x(serverFor(compositor)), characters({QStringLiteral("dorak")}) {}
    ~RunningApp() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }

    // Empty when it worked, else what went wrong.
    QString start() {
        const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
        if (!x.isRunning())
            return x.error();
        // Each run is its own user session: the app allows one instance per runtime folder.
        QProcessEnvironment env = x.userEnvironment(home.path());
        env.insert(QStringLiteral("CORVALE_CHARACTERS_DIR"), characters.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(app, {});
        if (!process.waitForStarted())
            return QStringLiteral("the app did not start");
        if (!eventually([&] {
                window = QString::fromLatin1(
                             x.run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^DORAK$")})
                                 .out)
                             .section(QLatin1Char('\n'), 0, 0)
                             .trimmed();
                return !window.isEmpty();
            }))
            return QStringLiteral("the character window never appeared");
        if (!eventually([&] {
                const QString shell =
                    QString::fromLatin1(x.run(QStringLiteral("xdotool"),
                                              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                            .out);
                int values[4] = {-1, -1, -1, -1};
                const char* keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
                for (const QString& line : shell.split(QLatin1Char('\n'))) {
                    for (int i = 0; i < 4; ++i) {
                        if (line.startsWith(QLatin1String(keys[i])))
                            values[i] = line.mid(int(strlen(keys[i]))).toInt();
                    }
                }
                frame = QRect(values[0], values[1], values[2], values[3]);
                return frame.width() == 100 && frame.height() == 100;
            }))
            return QStringLiteral("the window never got its size");
        return {};
    }

    // The window's _NET_WM_WINDOW_OPACITY as a fraction, or -1 without one.
    double opacity() const {
        const QString out = QString::fromLatin1(
            x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_OPACITY")})
                .out);
        const int eq = out.indexOf(QLatin1Char('='));
        if (eq < 0)
            return -1;
        return out.mid(eq + 1).trimmed().toDouble() / 4294967295.0;
    }

    XSession x;
    fixtures::Folder characters;
    QTemporaryDir home;
    QProcess process;
    QString window;
    QRect frame;
};

class CharacterOnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(CharacterOnScreen, FigureShowsWhereTheWindowIsAndItsTransparentPartsDoNot) {
    if (!haveTools(GetParam()) ||
        !QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents"))
             .isExecutable())
        GTEST_SKIP() << "needs Xvfb" << (GetParam() ? ", xcompmgr" : "") << ", xdotool, xprop and the built app";
    RunningApp app(GetParam());
    const QString failure = app.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const XSession& x = app.x;
    const QString& window = app.window;
    const QRect frame = app.frame;

    // The fixture's rest pose has its head in the top-left quarter, coloured (200, 40, 60), and nothing below.
    const QPoint head = frame.topLeft() + QPoint(20, 20);
    const QPoint feet = frame.topLeft() + QPoint(20, 85);
    const QPoint outside(5, 5);
    QImage shot;
    const bool shown = eventually([&] {
        shot = x.screenshot();
        if (shot.isNull())
            return false;
        const QColor c = shot.pixelColor(head);
        return c.red() - c.green() > 40 && c.red() - c.blue() > 40;
    });
    ASSERT_FALSE(shot.isNull());
    const QColor h = shot.pixelColor(head);
    EXPECT_TRUE(shown) << "head pixel " << h.red() << "," << h.green() << "," << h.blue();
    // Not a black box: the feet show exactly what lies outside the window.
    EXPECT_EQ(shot.pixelColor(feet), shot.pixelColor(outside));
    EXPECT_EQ(shot.pixelColor(frame.topLeft() + QPoint(80, 20)), shot.pixelColor(outside));

    // Clicks: the window under the pointer becomes ours over the head, and stops being ours over the feet (the
    // glance that decides runs 15 times a second, so each answer is awaited).
    auto ours = [&](QPoint p, bool expected) {
        // A warp next to the point, then one pixel of device motion, as a mouse makes (a warp alone sends the
        // X server's raw motion event to no one).
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(p.x() - 1), QString::number(p.y()),
               QStringLiteral("mousemove_relative"), QStringLiteral("1"), QStringLiteral("0")});
        QString found;
        eventually(
            [&] {
                const QString where = QString::fromLatin1(
                    x.run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")})
                        .out);
                for (const QString& line : where.split(QLatin1Char('\n'))) {
                    if (line.startsWith(QLatin1String("WINDOW=")))
                        found = line.mid(7).trimmed();
                }
                return (found == window) == expected;
            },
            5000);
        return found == window;
    };
    EXPECT_TRUE(ours(head, true));
    EXPECT_FALSE(ours(feet, false));
    EXPECT_TRUE(ours(head, true));
}

INSTANTIATE_TEST_SUITE_P(X11, CharacterOnScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Composited" : "WithoutCompositor"; });

// Another application: a window in the top-left corner that drags a file as soon as it is pressed.
constexpr auto dragSourceFlag = "CORVALE_TEST_DRAG_SOURCE";

class DragSource final : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(qEnvironmentVariable(dragSourceFlag))});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
};

TEST(DragSourceChild, Run) {
    if (qEnvironmentVariableIsEmpty(dragSourceFlag))
        GTEST_SKIP() << "runs only as the drag source of CharacterOnScreen.NoticesAFileDragFromAnotherApplication";
    DragSource source;
    source.setWindowTitle(QStringLiteral("drag source"));
    source.setGeometry(0, 0, 120, 120);
    source.show();
    QTimer::singleShot(std::chrono::seconds(60), qApp, &QCoreApplication::quit); // never outlive the parent
    QCoreApplication::exec();
}

TEST(CharacterOnScreenDrag, NoticesAFileDragFromAnotherApplication) {
    if (!haveTools(false) ||
        !QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents"))
             .isExecutable())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and the built app";
    RunningApp app(false);
    const QString failure = app.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    QTemporaryDir files;
    fixtures::writeFile(files.path() + QStringLiteral("/notes.txt"), "notes");
    QProcess source;
    QProcessEnvironment env = app.x.environment();
    env.insert(QString::fromLatin1(dragSourceFlag), files.path() + QStringLiteral("/notes.txt"));
    source.setProcessEnvironment(env);
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DragSourceChild.Run")});
    ASSERT_TRUE(source.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.kill();
            p.waitForFinished(3000);
        }
    } stop{source};
    ASSERT_TRUE(eventually([&] {
        return !app.x
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^drag source$")})
                    .out.trimmed()
                    .isEmpty();
    }));

    auto xdotool = [&](QStringList args) { app.x.run(QStringLiteral("xdotool"), args); };
    // The pointer starts in the middle of the screen, where the character stands: over its figure the
    // window is fully opaque. Away from it, over the other application, the character rests at half.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("59"), QStringLiteral("60"),
             QStringLiteral("mousemove_relative"), QStringLiteral("1"), QStringLiteral("0")});
    ASSERT_TRUE(eventually([&] { return std::abs(app.opacity() - 0.5) < 0.01; }, 10000)) << app.opacity();
    QThread::msleep(300); // let the character window see the buttons up once
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= 5; ++i)
        xdotool({QStringLiteral("mousemove"), QString::number(60 + 10 * i), QString::number(60 + 8 * i)});
    // Far from the character, the drag alone brings it to full opacity.
    EXPECT_TRUE(eventually([&] { return app.opacity() > 0.99; }, 10000)) << app.opacity();
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(eventually([&] { return std::abs(app.opacity() - 0.5) < 0.01; }, 10000)) << app.opacity();
}

} // namespace
