// The runnable fake workspace, driven by the real client: every call gets a readable answer, and
// the time tracker mirrors a timer that the fake starts and stops.
#include "platform/Clock.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Settings.h"
#include "workspace/TimeTracker.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FakeWorkspaceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        program.setProgram(QStringLiteral(CORVALE_FAKE_WORKSPACE));
        program.setArguments({"--port", "0", "--notify-every", "0", "--turn-ms", "50"});
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(FakeServer::waitUntil([&] {
            program.waitForReadyRead(50);
            output += program.readAllStandardOutput();
            return output.contains('\n');
        }));
        const qsizetype at = output.indexOf("http://");
        ASSERT_GE(at, 0) << output.toStdString();
        address = QString::fromLatin1(output.mid(at, output.indexOf('\n', at) - at)).trimmed();
        ASSERT_TRUE(address.startsWith("http://127.0.0.1:")) << address.toStdString();
        link.emplace(address, "dev-key");
        QCoro::waitFor(CorvaleClient::reset());
    }
    void TearDown() override {
        QCoro::waitFor(CorvaleClient::reset());
        link.reset();
        program.kill();
        program.waitForFinished();
    }

    QProcess program;
    std::optional<WorkspaceLink> link;
    QByteArray output;
    QString address;
};

template <typename T> void expectOk(const ClientResult<T>& r, const char* what) {
    EXPECT_TRUE(r.has_value()) << what << ": " << (r ? "" : r.error().description().toStdString());
}

TEST_F(FakeWorkspaceProgram, AnswersEveryCall) {
    const auto thread = QCoro::waitFor(CorvaleClient::createThread(CorvaleAgent::yvra));
    expectOk(thread, "createThread");
    const auto turn = QCoro::waitFor(CorvaleClient::turn(thread.value_or("t"), "Hello", "desktop_abc"));
    expectOk(turn, "turn");
    EXPECT_TRUE(turn && turn->text.contains("Hello"));
    expectOk(QCoro::waitFor(CorvaleClient::whoAmI()), "whoAmI");
    EXPECT_EQ(QCoro::waitFor(CorvaleClient::isAdministrator()), true);
    EXPECT_EQ(QCoro::waitFor(CorvaleClient::enabledAgents()).value_or(QSet<QString>{}).size(), 4);
    QCoro::waitFor(CorvaleClient::markRead("note-1"));
    const auto opened = QCoro::waitFor(CorvaleClient::thread("note-1"));
    expectOk(opened, "threadForNotification");
    EXPECT_TRUE(opened && opened->lastMessage && !opened->options.isEmpty());
    expectOk(QCoro::waitFor(CorvaleClient::approval("ap-1")), "approval");
    expectOk(QCoro::waitFor(CorvaleClient::decide("ap-1", true, QString("ok"))), "approve");
    expectOk(QCoro::waitFor(CorvaleClient::decide("ap-1", false, std::nullopt)), "reject");

    QTemporaryDir dir;
    QFile file(dir.filePath("Offer \"final\".eml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("From: mari@firma.ee\r\nSubject: Offer\r\n\r\nHello");
    file.close();
    const auto doc = QCoro::waitFor(CorvaleClient::upload(file.fileName()));
    expectOk(doc, "upload");
    EXPECT_EQ(doc.value_or(CorvaleDocument{}).name, "Offer 'final'.eml") << "the name as the form carried it";
    const auto mail = QCoro::waitFor(CorvaleClient::forwardEmail(file.fileName()));
    expectOk(mail, "forwardEmail");
    EXPECT_EQ(mail.value_or(ForwardedEmail{}).subject, "Offer");

    const auto board = QCoro::waitFor(CorvaleClient::dorakReport());
    expectOk(board, "dorakReport");
    EXPECT_TRUE(board && *board && (*board)->generatedAt);
    expectOk(QCoro::waitFor(CorvaleClient::recentTimers()), "recentTimers");

    // The event stream opens with a comment and stays open.
    QTcpSocket stream;
    const QUrl url(address);
    stream.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    ASSERT_TRUE(stream.waitForConnected());
    const QByteArray token = QCoro::waitFor(CorvaleClient::TokenStore::shared().token()).value_or(QString()).toUtf8();
    stream.write("GET /api/events/stream HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\nAuthorization: Bearer " +
                 token + "\r\n\r\n");
    QByteArray head;
    ASSERT_TRUE(FakeServer::waitUntil([&] {
        stream.waitForReadyRead(50);
        head += stream.readAll();
        return head.contains("\r\n\r\n: ");
    }));
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << head.toStdString();
    EXPECT_TRUE(head.contains("text/event-stream"));
}

TEST_F(FakeWorkspaceProgram, TrackerMirrorsAStartedAndStoppedTimer) {
    TimeTracker tracker(Clock::system());
    int finished = 0;
    QObject::connect(&tracker, &TimeTracker::refreshFinished, [&] { ++finished; });
    auto refresh = [&] {
        const int before = finished;
        tracker.refresh();
        return FakeServer::waitUntil([&] { return finished > before; });
    };

    ASSERT_TRUE(refresh());
    ASSERT_TRUE(tracker.isTrackingEnabled());
    EXPECT_FALSE(tracker.isRunning());
    ASSERT_FALSE(tracker.recent().isEmpty());

    TimeEntry like = tracker.recent().first();
    const auto started = QCoro::waitFor(CorvaleClient::startTimer(like));
    ASSERT_TRUE(started) << started.error().description().toStdString();
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(tracker.isRunning());
    EXPECT_EQ(tracker.state()->active->id, started->id);
    EXPECT_EQ(tracker.state()->active->label(), like.label());
    EXPECT_EQ(tracker.elapsed(), QString("0:00"));

    const int before = finished;
    const auto stopped = QCoro::waitFor(tracker.stop());
    ASSERT_TRUE(stopped && *stopped);
    EXPECT_EQ((*stopped)->id, started->id);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return finished > before; }));
    EXPECT_FALSE(tracker.isRunning());
    EXPECT_EQ(tracker.recent().first().id, started->id);
}

} // namespace
