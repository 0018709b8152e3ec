#include "platform/SignalHandler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr auto childFlag = "CORVALE_SIGNAL_CHILD";

// The child: installs the handler, reports what a program it starts inherits, then waits.
TEST(SignalHandlerChild, Run) {
    if (qEnvironmentVariableIsEmpty(childFlag))
        GTEST_SKIP() << "runs only as the child of SignalHandler.TurnsSigtermIntoASignal";
    SignalHandler handler;
    ASSERT_TRUE(handler.isInstalled());
    QProcess grandchild;
    grandchild.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("grep SigIgn /proc/self/status")});
    grandchild.waitForFinished(10000);
    std::fputs(grandchild.readAllStandardOutput().constData(), stdout);
    QEventLoop loop;
    QObject::connect(&handler, &SignalHandler::terminateRequested, &loop, [&] {
        std::puts("TERM");
        loop.quit();
    });
    std::puts("READY");
    std::fflush(stdout);
    loop.exec();
    std::fflush(stdout);
}

TEST(SignalHandler, TurnsSigtermIntoASignalThatChildrenDoNotInherit) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SignalHandlerChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("READY") && child.waitForReadyRead(10000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("READY")) << out.toStdString();
    child.terminate();
    ASSERT_TRUE(child.waitForFinished(10000));
    out += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit); // not killed: the handler ran
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.contains("TERM")) << out.toStdString();

    const qsizetype at = out.indexOf("SigIgn:");
    ASSERT_GE(at, 0) << out.toStdString();
    const QByteArray mask = out.mid(at + 7, out.indexOf('\n', at) - at - 7).trimmed();
    bool ok = false;
    const qulonglong ignored = mask.toULongLong(&ok, 16);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ignored & (1ULL << (SIGTERM - 1)), 0ULL) << "SIGTERM is ignored in a started program";
}

TEST(SignalHandler, RestoresTheDefaultWhenGone) {
    { SignalHandler handler; }
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
