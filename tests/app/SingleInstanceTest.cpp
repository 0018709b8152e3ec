#include "platform/SingleInstance.h"
#include "support/FakeServer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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

// Starts `count` later launches at once and keeps the event loop turning (the running instance answers from it)
// until they have all ended; what each became.
QList<int> laterLaunches(const QString& folder, const QStringList& arguments, int count) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childFolder), folder);
    env.insert(QStringLiteral("CORVALE_SINGLE_INSTANCE_ARGS"), arguments.join(u'\n'));
    std::vector<std::unique_ptr<QProcess>> children;
    QEventLoop loop;
    int running = 0;
    for (int i = 0; i < count; ++i) {
        auto& child = children.emplace_back(std::make_unique<QProcess>());
        child->setProcessEnvironment(env);
        QObject::connect(child.get(), &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SingleInstanceChild.Run")});
        if (child->waitForStarted())
            ++running;
    }
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    if (running > 0)
        loop.exec();
    QList<int> roles;
    for (const auto& child : children) {
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished();
            roles << -2;
        } else {
            roles << (child->exitStatus() == QProcess::NormalExit ? child->exitCode() - 10 : -1);
        }
    }
    return roles;
}

int secondLaunch(const QString& folder, const QStringList& arguments) {
    return laterLaunches(folder, arguments, 1).value(0, -1);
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

// What can happen to the lock file while its copy runs; a later launch must still find that copy by its socket.
struct LockCase {
    const char* name;
    QByteArray contents; // what stands in the lock's place; none: the file is gone
    int launches;        // started at once
};

class SingleInstanceLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(SingleInstanceLock, ALaunchThatReachesTheRunningCopyHandsOverAndLeavesItsSocket) {
    const LockCase& c = GetParam();
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    int received = 0;
    QObject::connect(&running, &SingleInstance::received, [&] { ++received; });
    QFile::remove(running.lockPath());
    if (!c.contents.isNull()) {
        QFile lock(running.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(c.contents);
    }

    const QList<int> roles = laterLaunches(folder.path(), {QStringLiteral("onyracorvale://show")}, c.launches);
    EXPECT_EQ(roles, QList<int>(c.launches, static_cast<int>(SingleInstance::Role::handedOver)));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return received == c.launches; }));
    // The running copy still answers: the launch after them reaches it too.
    EXPECT_EQ(secondLaunch(folder.path(), {QStringLiteral("onyracorvale://chat")}),
              static_cast<int>(SingleInstance::Role::handedOver));
    EXPECT_TRUE(FakeServer::waitUntil([&] { return received == c.launches + 1; }));
}

INSTANTIATE_TEST_SUITE_P(Hostile, SingleInstanceLock,
                         ::testing::Values(LockCase{"Removed", QByteArray(), 1},
                                           LockCase{"RemovedAndTwoLaunchesAtOnce", QByteArray(), 2},
                                           // A process number no process can have, on this computer.
                                           LockCase{"OfAProcessThatIsGone",
                                                    "2147480000\nonyra\n" + QSysInfo::machineHostName().toUtf8() + "\n",
                                                    1},
                                           LockCase{"Empty", QByteArray(""), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST(SingleInstance, ALinkTooLongForTheHandOverIsRefusedAndNeverMakesASecondApp) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    int received = 0;
    QObject::connect(&running, &SingleInstance::received, [&] { ++received; });
    const QString huge(40'000, u'x'); // 80 kB on the wire
    EXPECT_FALSE(SingleInstance::fits({huge}));
    EXPECT_EQ(secondLaunch(folder.path(), {huge}), static_cast<int>(SingleInstance::Role::tooLong));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
}

// A raw frame on the running instance's socket; the reply byte when it was taken.
QByteArray sendFrame(const SingleInstance& running, const QByteArray& frame) {
    QLocalSocket socket;
    socket.connectToServer(running.socketPath());
    if (!socket.waitForConnected(1000))
        return "not connected";
    socket.write(frame);
    socket.flush();
    QByteArray reply;
    FakeServer::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            reply += socket.readAll();
            return !reply.isEmpty() || socket.state() != QLocalSocket::ConnectedState;
        },
        2000);
    return reply;
}

QByteArray framed(const QByteArray& body) {
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << static_cast<quint32>(body.size());
    return frame + body;
}

QByteArray words(std::initializer_list<quint32> values) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    for (const quint32 v : values)
        stream << v;
    return out;
}

TEST(SingleInstance, MalformedFramesAreDroppedBeforeAnythingIsAllocated) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    QList<QStringList> received;
    QObject::connect(&running, &SingleInstance::received, [&](const QStringList& a) { received << a; });
    const struct {
        const char* name;
        QByteArray frame;
    } cases[] = {
        {"a count of two thousand million", framed(words({0x7fffffffu}))},
        {"a count of four thousand million", framed(words({0xffffffffu}))},
        {"a string longer than the frame", framed(words({1, 0x7ffffffeu}))},
        {"an odd string length", framed(words({1, 3}) + QByteArray("abc"))},
        {"a string cut short", framed(words({1, 8}) + QByteArray("ab"))},
        {"bytes after the list", framed(words({0}) + QByteArray("zz"))},
        {"a frame larger than any hand-over", words({0x7fffffffu}) + words({0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sendFrame(running, c.frame);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    // Still listening, and a well-formed one still arrives.
    QByteArray good;
    QDataStream goodOut(&good, QIODevice::WriteOnly);
    goodOut << QStringList{QStringLiteral("onyracorvale://show")};
    EXPECT_EQ(sendFrame(running, framed(good)), QByteArray("k"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<QStringList>{{QStringLiteral("onyracorvale://show")}});
}

TEST(SingleInstance, LinksArriveAfterTheSocketsHandlerHasReturned) {
    QTemporaryDir folder;
    SingleInstance running(folder.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    // A marker that runs after the instance's own read handler on every socket it accepts.
    auto* server = running.findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);
    int handlersDone = 0;
    QSet<QLocalSocket*> marked;
    QObject::connect(server, &QLocalServer::newConnection, [&] {
        for (QLocalSocket* socket : server->findChildren<QLocalSocket*>())
            if (!marked.contains(socket)) {
                marked.insert(socket);
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [&] { ++handlersDone; });
            }
    });
    int doneWhenReceived = -1;
    QObject::connect(&running, &SingleInstance::received, [&] { doneWhenReceived = handlersDone; });
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << QStringList{QStringLiteral("onyracorvale://connect?key=k")};
    // One write, so the frame is read in one go.
    EXPECT_EQ(sendFrame(running, framed(body)), QByteArray("k"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return doneWhenReceived >= 0; }));
    EXPECT_EQ(doneWhenReceived, handlersDone);
}

TEST(SingleInstance, WithoutARuntimeFolderTheLockLivesUnderTheUsersOwnCacheFolder) {
    QTemporaryDir cache;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString folder = SingleInstance::defaultFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cacheHome);
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    if (cacheHome.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    EXPECT_TRUE(folder.startsWith(cache.path() + u'/')) << folder.toStdString();
    EXPECT_FALSE(folder.startsWith(QDir::tempPath() + QStringLiteral("/onyra"))) << folder.toStdString();
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim({}), SingleInstance::Role::primary);
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions{});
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
