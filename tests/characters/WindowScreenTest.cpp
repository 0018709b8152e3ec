// Starts the app on a private X server and looks at the screen: the character must be where its window is, and
// its transparent parts must show what lies behind the window.
#include "fixtures/CharacterFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

namespace {

bool haveTools() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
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

class XServer {
public:
    explicit XServer(bool compositor) {
        m_displayFile.setAutoRemove(true);
        m_displayFile.open();
        m_xvfb.start(QStringLiteral("bash"),
                     {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp "
                                                           "-wr 3>\"$0\""),
                      m_displayFile.fileName()});
        eventually([&] {
            QFile f(m_displayFile.fileName());
            f.open(QIODevice::ReadOnly);
            const QByteArray n = f.readAll().trimmed();
            if (!n.isEmpty())
                m_display = QStringLiteral(":") + QString::fromLatin1(n);
            return !m_display.isEmpty();
        });
        if (compositor && !m_display.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
            m_compositor.setProcessEnvironment(environment());
            m_compositor.start(QStringLiteral("xcompmgr"), {});
            m_compositor.waitForStarted();
            QThread::msleep(300);
        }
    }
    ~XServer() {
        for (QProcess* p : {&m_compositor, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(1000);
            }
        }
    }
    const QString& display() const { return m_display; }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    QByteArray run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(10000))
            p.kill();
        return p.readAllStandardOutput();
    }
    QImage screenshot() const {
        return QImage::fromData(run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                               QStringLiteral("png:-")}),
                                "PNG");
    }

private:
    QTemporaryFile m_displayFile;
    QProcess m_xvfb;
    QProcess m_compositor;
    QString m_display;
};

class CharacterOnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(CharacterOnScreen, FigureShowsWhereTheWindowIsAndItsTransparentPartsDoNot) {
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
    if (!haveTools() || !QFileInfo(app).isExecutable())
        GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and the built app";

    fixtures::Folder characters({QStringLiteral("dorak")});
    QTemporaryDir home;
    XServer x(GetParam());
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";

    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("CORVALE_CHARACTERS_DIR"), characters.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.remove(QStringLiteral("CORVALE_DESKTOP_KEY"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(app, {});
    ASSERT_TRUE(process.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(1000);
        }
    } stop{process};

    QString window;
    ASSERT_TRUE(eventually([&] {
        window = QString::fromLatin1(
                     x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                       QStringLiteral("^DORAK$")}))
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !window.isEmpty();
    })) << "the character window never appeared";

    QRect frame;
    ASSERT_TRUE(eventually([&] {
        const QString shell = QString::fromLatin1(
            x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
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
    }));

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
}

INSTANTIATE_TEST_SUITE_P(X11, CharacterOnScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Composited" : "WithoutCompositor"; });

} // namespace
