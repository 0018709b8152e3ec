// The real program as a user runs it: its desktop key in a keyring on a session bus of its own, the
// workspace address in its settings file, a window manager on a private X display, and the runnable
// fake workspace behind it. The stream opens right after launch, a pushed notification shows in the
// balloon (read as a screen reader reads it), the stream comes back after the workspace was down,
// and SIGTERM ends the program with status 0. Waits are on events; the limits are guards only.

#include "characters/fixtures/CharacterFixture.h"
#include "platform/KeyStore.h"
#include "support/FakeServer.h"
#include "support/XSession.h"
#include "workspace/Keychain.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr auto storeKeyVariable = "CORVALE_END_TO_END_STORE_KEY";
const QByteArray desktopKey = "cdk_end_to_end";

// The child: stores the key in the keyring of the session bus it was given, with the program's own
// key store, and ends. A process of its own, so the bus it uses is that one, whatever ran before.
TEST(EndToEndKeyChild, Run) {
    if (qEnvironmentVariableIsEmpty(storeKeyVariable))
        GTEST_SKIP() << "runs only as the child of the end-to-end test";
    SecretServiceKeyStore store(QString::fromUtf8(Keychain::service));
    const auto saved = QCoro::waitFor(
        store.save(qEnvironmentVariable(storeKeyVariable), QString::fromUtf8(Keychain::desktopKeyAccount)));
    if (!saved)
        std::fprintf(stderr, "keyring: %s\n", qPrintable(saved.error()));
    std::fflush(nullptr);
    std::_Exit(saved ? 0 : 3);
}

bool waitFor(const std::function<bool()>& predicate, int guardMs) { return FakeServer::waitUntil(predicate, guardMs); }

// A session bus of our own with an unlocked throwaway keyring on it.
class PrivateSession {
public:
    explicit PrivateSession(QProcessEnvironment env) : m_env(std::move(env)) {
        m_bus.setProcessEnvironment(m_env);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !waitFor([&] { return m_bus.canReadLine(); }, 20'000))
            return;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("end-to-end-session")));

        // A password on stdin creates and unlocks a fresh login keyring in the private data folder.
        m_keyring.setProcessEnvironment(m_env);
        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return;
        m_keyring.write(QByteArray::number(QRandomGenerator::global()->generate64(), 36));
        m_keyring.closeWriteChannel();
        m_ready = waitFor([&] { return owns(QStringLiteral("org.freedesktop.secrets")); }, 20'000);
    }
    ~PrivateSession() {
        if (m_connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("end-to-end-session"));
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    bool isReady() const { return m_ready; }
    const QProcessEnvironment& environment() const { return m_env; }
    QDBusConnection& connection() { return *m_connection; }
    bool owns(const QString& name) const {
        return m_connection && m_connection->isConnected() && m_connection->interface()->isServiceRegistered(name);
    }

private:
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_connection;
    bool m_ready = false;
};

// The runnable fake workspace; its standard output tells of every request and every opened stream.
class FakeWorkspaceProcess {
public:
    explicit FakeWorkspaceProcess(quint16 port = 0) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line == u"stream opened") {
                    ++m_streams;
                    m_lastStream.start();
                }
                if (line.startsWith(u"POST /api/auth/desktop/token"))
                    ++m_exchanges;
                if (line.startsWith(u"GET /api/time/state") && !m_timerRead)
                    m_timerRead = m_firstRequest.isValid() ? m_firstRequest.elapsed() : 0;
                if (line.startsWith(u"GET ") || line.startsWith(u"POST "))
                    if (!m_firstRequest.isValid())
                        m_firstRequest.start();
                if (line.startsWith(u"Fake Corvale workspace at "))
                    m_address = line.mid(26);
            }
        });
        m_process.start(QStringLiteral(CORVALE_FAKE_WORKSPACE),
                        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--key"),
                         QString::fromLatin1(desktopKey), QStringLiteral("--notify-every"), QStringLiteral("0")});
        waitFor([&] { return !m_address.isEmpty() || m_process.state() == QProcess::NotRunning; }, 20'000);
    }
    ~FakeWorkspaceProcess() { stop(); }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void notify(const QString& title, const QString& message) {
        m_process.write("notify " + title.toUtf8() + '\t' + message.toUtf8() + '\n');
    }
    QString address() const { return m_address; }
    quint16 port() const { return quint16(m_address.section(u':', -1).toUInt()); }
    int streams() const { return m_streams; }
    int exchanges() const { return m_exchanges; }
    // When the timer was first read, counted from the first request.
    std::optional<qint64> timerRead() const { return m_timerRead; }
    // Since the first request reached it / since the last stream opened.
    const QElapsedTimer& firstRequest() const { return m_firstRequest; }

private:
    QProcess m_process;
    QString m_address;
    int m_streams = 0;
    int m_exchanges = 0;
    std::optional<qint64> m_timerRead;
    QElapsedTimer m_firstRequest;
    QElapsedTimer m_lastStream;
};

// ---- what a screen reader sees (AT-SPI) ----

struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& a, const AccessibleRef& r) {
    a.beginStructure();
    a << r.service << r.path;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, AccessibleRef& r) {
    a.beginStructure();
    a >> r.service >> r.path;
    a.endStructure();
    return a;
}

} // namespace

Q_DECLARE_METATYPE(AccessibleRef)

namespace {

constexpr auto accessibleInterface = "org.a11y.atspi.Accessible";

// The texts of every showing element in the program's windows, walked from the accessibility registry.
class ScreenReader {
public:
    explicit ScreenReader(QDBusConnection& session) {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        const QDBusMessage reply =
            session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(reply.arguments().first().toString(), QStringLiteral("end-to-end-a11y")));
    }
    ~ScreenReader() {
        if (m_bus)
            QDBusConnection::disconnectFromBus(QStringLiteral("end-to-end-a11y"));
    }

    QStringList showingTexts() {
        QStringList out;
        if (!m_bus || !m_bus->isConnected())
            return out;
        int budget = 3000; // a guard against a tree that never ends
        for (const AccessibleRef& app : children({QStringLiteral("org.a11y.atspi.Registry"),
                                                  QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))}))
            walk(app, out, budget, 0);
        return out;
    }

private:
    QList<AccessibleRef> children(const AccessibleRef& node) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path.path(), QString::fromLatin1(accessibleInterface), QStringLiteral("GetChildren"));
        const QDBusReply<QList<AccessibleRef>> reply = m_bus->call(call, QDBus::Block, 5000);
        return reply.isValid() ? reply.value() : QList<AccessibleRef>{};
    }
    QString name(const AccessibleRef& node) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QString::fromLatin1(accessibleInterface) << QStringLiteral("Name");
        const QDBusReply<QDBusVariant> reply = m_bus->call(call, QDBus::Block, 5000);
        return reply.isValid() ? reply.value().variant().toString() : QString();
    }
    bool showing(const AccessibleRef& node) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path.path(), QString::fromLatin1(accessibleInterface), QStringLiteral("GetState"));
        const QDBusReply<QList<uint>> reply = m_bus->call(call, QDBus::Block, 5000);
        constexpr uint showingBit = 1u << 25; // ATSPI_STATE_SHOWING
        return reply.isValid() && !reply.value().isEmpty() && (reply.value().first() & showingBit);
    }
    void walk(const AccessibleRef& node, QStringList& out, int& budget, int depth) {
        if (--budget < 0 || depth > 40 || !showing(node))
            return;
        if (const QString text = name(node); !text.isEmpty())
            out.append(text);
        for (const AccessibleRef& child : children(node))
            walk(child, out, budget, depth + 1);
    }

    std::unique_ptr<QDBusConnection> m_bus;
};

bool shows(ScreenReader& reader, const QString& text) {
    for (const QString& shown : reader.showingTexts())
        if (shown.contains(text))
            return true;
    return false;
}

// A pause that keeps the event loop turning (the outage's length is part of the scenario, not a wait).
void keepRunning(int ms) {
    waitFor([] { return false; }, ms);
}

TEST(EndToEnd, StreamOpensAtLaunchShowsNotificationsAndComesBackAfterAnOutage) {
    if (!XSession::available())
        GTEST_SKIP() << XSession::missing();
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
        GTEST_SKIP() << "the accessibility bus (at-spi2-core) is not installed";
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
    if (!QFile::exists(program))
        GTEST_SKIP() << "the app is not built";

    XSession x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir home;
    fixtures::Folder characters({QStringLiteral("dorak")});
    QProcessEnvironment env = x.userEnvironment(home.path());
    env.insert(QStringLiteral("CORVALE_CHARACTERS_DIR"), characters.path());
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    for (const char* folder : {"/config/Onyra", "/data", "/cache"})
        QDir().mkpath(home.path() + QString::fromLatin1(folder));

    PrivateSession session(env);
    ASSERT_TRUE(session.isReady()) << "no session bus with a keyring";
    {
        QProcess child;
        QProcessEnvironment childEnv = session.environment();
        childEnv.insert(QString::fromLatin1(storeKeyVariable), QString::fromLatin1(desktopKey));
        childEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(childEnv);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EndToEndKeyChild.Run")});
        ASSERT_TRUE(child.waitForFinished(30'000));
        ASSERT_EQ(child.exitCode(), 0) << "the key could not be stored in the keyring";
    }

    auto workspace = std::make_unique<FakeWorkspaceProcess>();
    ASSERT_FALSE(workspace->address().isEmpty()) << "the fake workspace did not start";
    QFile settings(home.path() + QStringLiteral("/config/Onyra/Onyra Corvale Agents.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\ncorvaleURL=" + workspace->address().toUtf8() + "\n");
    settings.close();

    QProcess app;
    app.setProcessEnvironment(session.environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted());

    // The key comes from the keyring after start-up has begun; the stream must not wait its 30 s check.
    ASSERT_TRUE(waitFor([&] { return workspace->streams() >= 1; }, 45'000)) << "no stream";
    const qint64 launchToStream = sinceLaunch.elapsed();
    const qint64 firstContactToStream = workspace->firstRequest().elapsed();
    EXPECT_LT(firstContactToStream, 5000)
        << "the stream opened " << firstContactToStream << " ms after the program first reached the workspace";

    // The timer is read at once too, not at its next once-a-minute poll.
    EXPECT_TRUE(waitFor([&] { return workspace->timerRead().has_value(); }, 30'000));
    EXPECT_LT(workspace->timerRead().value_or(99'999), 5000) << "the timer was first read late";

    ScreenReader reader(session.connection());
    workspace->notify(QStringLiteral("Board"), QStringLiteral("First news from the board"));
    EXPECT_TRUE(waitFor([&] { return shows(reader, QStringLiteral("First news from the board")); }, 20'000))
        << "the notification never showed in the balloon";

    // Down long enough for the back-off to grow (2, 4, 8 s), then back on the same port.
    const quint16 port = workspace->port();
    workspace.reset();
    QElapsedTimer outage;
    outage.start();
    keepRunning(10'000);
    workspace = std::make_unique<FakeWorkspaceProcess>(port);
    ASSERT_EQ(workspace->port(), port) << "the port was taken meanwhile";
    const qint64 down = outage.elapsed();
    QElapsedTimer sinceBack;
    sinceBack.start();
    // The wait in progress when the workspace comes back is at most the outage so far plus 2 s.
    ASSERT_TRUE(waitFor([&] { return workspace->streams() >= 1; }, int(down) + 20'000)) << "the stream never came back";
    const qint64 backToStream = sinceBack.elapsed();
    EXPECT_LE(backToStream, down + 2000 + 3000) << "longer than one back-off step";

    workspace->notify(QStringLiteral("Board"), QStringLiteral("Second news after the outage"));
    EXPECT_TRUE(waitFor([&] { return shows(reader, QStringLiteral("Second news after the outage")); }, 20'000))
        << "the notification after the outage never showed";

    std::printf("measured: launch to stream open %lld ms (first request to stream %lld ms); outage %lld ms, "
                "server back to stream open %lld ms; exchanges after the outage %d\n",
                static_cast<long long>(launchToStream), static_cast<long long>(firstContactToStream),
                static_cast<long long>(down), static_cast<long long>(backToStream), workspace->exchanges());
    std::fflush(stdout);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15'000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
