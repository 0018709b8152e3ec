// The real program on a private X display: a second launch with a link hands it to the running one and ends,
// the running one carries the command out, and SIGTERM ends it with status 0.

#include "characters/fixtures/CharacterFixture.h"
#include "support/FakeServer.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

QProcessEnvironment appEnvironment(const XSession& x, const QTemporaryDir& home, const fixtures::Folder& characters) {
    QProcessEnvironment env = x.userEnvironment(home.path());
    env.insert(QStringLiteral("CORVALE_CHARACTERS_DIR"), characters.path());
    return env;
}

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

TEST(AppLaunch, ASecondLaunchHandsItsLinkOverAndSigtermEndsTheAppCleanly) {
    if (!XSession::available())
        GTEST_SKIP() << XSession::missing();
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
    if (!QFile::exists(program))
        GTEST_SKIP() << "the app is not built";
    XSession x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir home;
    fixtures::Folder characters({QStringLiteral("dorak")});
    const QProcessEnvironment env = appEnvironment(x, home, characters);

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    QString window;
    ASSERT_TRUE(FakeServer::waitUntil(
        [&] {
            window = QString::fromLatin1(
                         x.run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^DORAK$")})
                             .out)
                         .section(u'\n', 0, 0)
                         .trimmed();
            return !window.isEmpty();
        },
        20'000));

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

} // namespace
