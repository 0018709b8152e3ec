#include "platform/SingleInstance.h"
#include "support/FakeServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr auto childFolder = "CORVALE_SINGLE_INSTANCE_CHILD";

// The child: a second launch in its own process, with its arguments; the exit code says what it became.
TEST(SingleInstanceChild, Run) {
    if (qEnvironmentVariableIsEmpty(childFolder))
        GTEST_SKIP() << "runs only as the child of the single-instance tests";
    SingleInstance instance(qEnvironmentVariable(childFolder));
    const QStringList arguments = qEnvironmentVariable("CORVALE_SINGLE_INSTANCE_ARGS").split(u'\n');
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(instance.claim(arguments)) + 10);
}

// Starts a second launch and keeps the event loop turning (the running instance answers from it) until it ends.
int secondLaunch(const QString& folder, const QStringList& arguments) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childFolder), folder);
    env.insert(QStringLiteral("CORVALE_SINGLE_INSTANCE_ARGS"), arguments.join(u'\n'));
    child.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SingleInstanceChild.Run")});
    if (!child.waitForStarted())
        return -1;
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        return -2;
    }
    return child.exitCode() - 10;
}

TEST(SingleInstance, ASecondLaunchHandsItsLinksToTheRunningOneInOrder) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    QList<QStringList> received;
    QObject::connect(&running, &SingleInstance::received, [&](const QStringList& a) { received << a; });

    const QStringList links{QStringLiteral("onyracorvale://say?text=Tere%20%C3%B5htust"),
                            QStringLiteral("onyracorvale://show")};
    EXPECT_EQ(secondLaunch(folder.path(), links), static_cast<int>(SingleInstance::Role::handedOver));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<QStringList>{links});

    // The socket is the user's alone.
    EXPECT_EQ(QFile::permissions(running.socketPath()) &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
}

TEST(SingleInstance, TheFirstLaunchRunsAndAStaleSocketIsNoHindrance) {
    QTemporaryDir folder;
    {
        // A socket file left by an instance that is gone, without its lock.
        QFile stale(folder.filePath(QStringLiteral("onyra-corvale-agents.socket")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(secondLaunch(folder.path(), {QStringLiteral("onyracorvale://show")}),
              static_cast<int>(SingleInstance::Role::primary));

    // Once that one has ended, the next launch runs too.
    SingleInstance next(folder.path());
    EXPECT_EQ(next.claim({}), SingleInstance::Role::primary);
}

TEST(SingleInstance, AnOversizedMessageIsDropped) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    int received = 0;
    QObject::connect(&running, &SingleInstance::received, [&] { ++received; });
    const QString huge(100'000, u'x'); // 200 kB on the wire
    EXPECT_EQ(secondLaunch(folder.path(), {huge}), static_cast<int>(SingleInstance::Role::failed));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
}

TEST(SingleInstance, AFolderOthersMayWriteIntoIsNotTrustedWithLinks) {
    QTemporaryDir parent;
    // Made by the app itself: the user's alone, whatever the umask.
    const QString made = parent.filePath(QStringLiteral("runtime"));
    {
        SingleInstance running(made);
        EXPECT_EQ(running.claim({}), SingleInstance::Role::primary);
        EXPECT_EQ(QFile::permissions(made) & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions{});
    }
    // One that others may write into could hold their socket posing as the app: neither listen there nor hand over.
    QTemporaryDir shared;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                         QFileDevice::ExeOther | QFileDevice::ReadOther));
    SingleInstance instance(shared.path());
    EXPECT_EQ(instance.claim({QStringLiteral("onyracorvale://connect?key=cdk_secret")}), SingleInstance::Role::failed);
    EXPECT_FALSE(QFile::exists(instance.socketPath()));
}

} // namespace
