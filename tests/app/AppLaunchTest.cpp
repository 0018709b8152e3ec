// The real program on a private X display: a second launch with a link hands it to the running one and ends,
// the running one carries the command out, and SIGTERM ends it with status 0.

#include "characters/fixtures/CharacterFixture.h"
#include "support/FakeServer.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// The newest shown window whose name matches, as xdotool finds it; empty when there is none.
QString findWindow(const XSession& x, const QString& name) {
    const QStringList found =
        QString::fromLatin1(x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), name})
                                .out)
            .split(u'\n', Qt::SkipEmptyParts);
    return found.isEmpty() ? QString() : found.last().trimmed();
}

// The built program with a home of its own and one character, on a private X display.
class AppLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XSession::available())
            GTEST_SKIP() << XSession::missing();
        if (!QFile::exists(program))
            GTEST_SKIP() << "the app is not built";
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        env = x.userEnvironment(home.path());
        env.insert(QStringLiteral("CORVALE_CHARACTERS_DIR"), characters.path());
    }

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
    XSession x;
    QTemporaryDir home;
    fixtures::Folder characters{{QStringLiteral("dorak")}};
    QProcessEnvironment env;

    // Starts the first copy and waits until its character window shows.
    // Its standard error is forwarded, unless the test reads it (ForwardedOutputChannel).
    void startFirst(QProcess& first, QString& window,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(channels);
        first.start(program, {});
        ASSERT_TRUE(first.waitForStarted());
        ASSERT_TRUE(FakeServer::waitUntil(
            [&] { return !(window = findWindow(x, QStringLiteral("^DORAK$"))).isEmpty(); }, 20'000));
    }
};

// The top-left corner of the named window, as xdotool sees it.
std::optional<QPoint> windowPosition(const XSession& x, const QString& window) {
    const QString shell = QString::fromLatin1(
        x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).out);
    int px = -1, py = -1;
    for (const QString& line : shell.split(u'\n')) {
        if (line.startsWith(u"X="))
            px = line.mid(2).toInt();
        if (line.startsWith(u"Y="))
            py = line.mid(2).toInt();
    }
    return px < 0 || py < 0 ? std::nullopt : std::optional<QPoint>(QPoint(px, py));
}

TEST_F(AppLaunch, ASecondLaunchHandsItsLinkOverAndSigtermEndsTheAppCleanly) {
    QProcess first;
    QString window;
    ASSERT_NO_FATAL_FAILURE(startFirst(first, window));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {QStringLiteral("onyracorvale://move?x=37&y=41")});
    ASSERT_TRUE(second.waitForFinished(20'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_TRUE(FakeServer::waitUntil([&] { return windowPosition(x, window) == QPoint(37, 41); }, 20'000))
        << (windowPosition(x, window) ? windowPosition(x, window)->x() : -1);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10'000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

// Quit from the character's menu takes the path the tray's Quit takes (the application quits). The app ends
// with status 0, having said nothing nobody can act on: no sound server tried with no cue asked for it to play,
// no timer started during teardown, and under the sanitizers nothing left behind (a leak fails the exit status).
TEST_F(AppLaunch, QuitFromTheCharactersMenuEndsTheAppCleanly) {
    // The entrance plays a sound; no sound server listens in this session.
    QJsonObject definition = fixtures::definition(QStringLiteral("dorak"));
    QJsonObject animations = definition.value(QStringLiteral("animations")).toObject();
    animations.insert(QStringLiteral("Show"),
                      QJsonArray{fixtures::step(std::nullopt, 50), fixtures::step(1, 50, QStringLiteral("wave")),
                                 fixtures::step(0, 50)});
    definition.insert(QStringLiteral("animations"), animations);
    fixtures::writeCharacter(characters.path(), QStringLiteral("dorak"), definition);
    // A workspace whose event stream stays open until the app quits.
    FakeServer workspace;
    workspace.requireAuth({"cdk_launch"});
    workspace.onStream("GET", QStringLiteral("/api/events/stream"));
    workspace.onUnmatched([](const RecordedRequest&) { return CannedReply::json("{}"); });
    env.insert(QStringLiteral("CORVALE_DESKTOP_KEY"), QStringLiteral("cdk_launch"));
    fixtures::writeFile(home.path() + QStringLiteral("/config/Onyra/Onyra Corvale Agents.ini"),
                        "[General]\ncorvaleURL=" + workspace.baseUrl().toUtf8() + "\n");

    QProcess first;
    QString window;
    ASSERT_NO_FATAL_FAILURE(startFirst(first, window, QProcess::ForwardedOutputChannel));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return workspace.lastStream() != nullptr; }, 20'000)) << "no stream";
    // The character's own quarter of its first frame is opaque; a click elsewhere would pass through.
    const QString shell = QString::fromLatin1(
        x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).out);
    int width = 0, height = 0;
    for (const QString& line : shell.split(u'\n')) {
        if (line.startsWith(u"WIDTH="))
            width = line.mid(6).toInt();
        if (line.startsWith(u"HEIGHT="))
            height = line.mid(7).toInt();
    }
    ASSERT_GT(width, 0);
    const auto windows = [&] {
        return QString::fromLatin1(
                   x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(first.processId())})
                       .out)
            .split(u'\n', Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype before = windows();
    // Until the entrance has drawn the figure, a click passes through: the right click is repeated until the
    // menu shows.
    const auto rightClick = [&] {
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(width / 4),
               QString::number(height / 4), QStringLiteral("click"), QStringLiteral("3")});
    };
    rightClick();
    ASSERT_TRUE(FakeServer::waitUntil(
        [&] {
            if (windows() > before)
                return true;
            rightClick();
            return false;
        },
        20'000))
        << "no menu opened";
    // Quit is the menu's last item: Up from none reaches it.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(first.waitForFinished(20'000)) << "Quit did not end the app";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QString said = QString::fromUtf8(first.readAllStandardError());
    for (const char* line : {"pa_context_connect", "QObject::startTimer", "QTimer", "Sanitizer"})
        EXPECT_FALSE(said.contains(QString::fromLatin1(line))) << line << " in:\n" << said.toStdString();
}

// A connect link's question is open while more links arrive: they wait, the app survives the second launch's
// socket going away under the question, and a link too long for the hand-over never starts a second app.
TEST_F(AppLaunch, LinksHandedOverDuringTheConnectQuestionWaitForItsAnswer) {
    QProcess first;
    QString window;
    ASSERT_NO_FATAL_FAILURE(startFirst(first, window));
    ASSERT_NE(windowPosition(x, window), QPoint(37, 41));

    const auto launch = [&](const QStringList& arguments) {
        QProcess next;
        next.setProcessEnvironment(env);
        next.start(program, arguments);
        EXPECT_TRUE(next.waitForFinished(20'000));
        return std::pair{next.exitCode(), next.readAllStandardError()};
    };
    EXPECT_EQ(launch({QStringLiteral("onyracorvale://connect?key=cdk_secret&url=https://corvale.example.com")}).first,
              0);
    QString question;
    ASSERT_TRUE(FakeServer::waitUntil(
        [&] { return !(question = findWindow(x, QStringLiteral("^Onyra Corvale Agents$"))).isEmpty(); }, 20'000));
    // More links while the question is open, each from a launch that ends at once.
    EXPECT_EQ(launch({QStringLiteral("onyracorvale://move?x=37&y=41")}).first, 0);
    EXPECT_EQ(launch({QStringLiteral("onyracorvale://connect?key=cdk_other&url=https://other.example.com")}).first, 0);
    EXPECT_NE(windowPosition(x, window), QPoint(37, 41)) << "the move waits for the answer";

    const auto [code, said] = launch({QStringLiteral("onyracorvale://say?text=") + QString(40'000, u'x')});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(said.contains("too long")) << said.toStdString();

    // Cancel the first question; the second connect asks next, and the move runs only after that one is answered.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), question,
                                      QStringLiteral("key"), QStringLiteral("Escape")});
    QString next;
    ASSERT_TRUE(FakeServer::waitUntil(
        [&] {
            next = findWindow(x, QStringLiteral("^Onyra Corvale Agents$"));
            return !next.isEmpty() && next != question;
        },
        20'000));
    EXPECT_NE(windowPosition(x, window), QPoint(37, 41));
    x.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), next,
                                      QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(FakeServer::waitUntil([&] { return windowPosition(x, window) == QPoint(37, 41); }, 20'000));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10'000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
