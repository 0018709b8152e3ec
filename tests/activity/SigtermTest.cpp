#include "TestHelpers.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/FakeIdleTime.h"

#include "activity/ActivityRecorder.h"
#include "platform/FrontmostApp.h"
#include "platform/SignalHandler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr auto childFlag = "CORVALE_SIGTERM_CHILD_DATA";

// The child: records one open stretch, then waits for SIGTERM the way the app does.
TEST(SigtermChild, Run) {
    if (qEnvironmentVariableIsEmpty(childFlag))
        GTEST_SKIP() << "runs only as the child of SigtermWritesTheOpenSpan";
    qputenv("XDG_DATA_HOME", qgetenv(childFlag));
    resetActivityState();
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    FakeFrontmostApp front;
    front.app = FrontmostAppInfo{QStringLiteral("Editor"), QStringLiteral("org.example.editor"), 42, {}};
    FakeIdleTime idle;
    ActivityRecorder recorder(clock, front, idle);
    recorder.sample();
    clock.advance(std::chrono::seconds(15));
    recorder.sample();

    SignalHandler handler;
    ASSERT_TRUE(handler.isInstalled());
    QEventLoop loop;
    QObject::connect(&handler, &SignalHandler::terminateRequested, &loop, [&] {
        recorder.closeCurrent(clock.now());
        loop.quit();
    });
    std::puts("READY");
    std::fflush(stdout);
    loop.exec();
}

TEST(Sigterm, WritesTheOpenSpan) {
    QTemporaryDir data;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childFlag), data.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SigtermChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("READY") && child.waitForReadyRead(10000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("READY")) << out.toStdString();
    child.terminate(); // SIGTERM
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QByteArray log = readAll(data.path() + QStringLiteral("/Onyra Corvale Agents/Activity/2026-03-02.jsonl"));
    const auto span = ActivitySpan::fromJson(log.trimmed());
    ASSERT_TRUE(span) << log.toStdString();
    EXPECT_EQ(span->app, QStringLiteral("Editor"));
    EXPECT_EQ(span->duration(), 15);
}

} // namespace
