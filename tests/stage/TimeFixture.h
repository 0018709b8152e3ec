#pragma once

// The stage with yvra among the characters, against a fake workspace whose timer the shared time tracker mirrors.
// Chat turns are held open so a test reads what went to yvra's thread.

#include "StageFixture.h"

#include "activity/ActivityRecorder.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/TimeTracker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

namespace timefix {

using namespace stagefix;
using namespace std::chrono_literals;

inline const QString turnPath = QStringLiteral("/api/chat/threads/th-1/turn");

class StageTime : public StageTest {
protected:
    QStringList ids() const override {
        return {QStringLiteral("dorak"), QStringLiteral("temsa"), QStringLiteral("rulo"), QStringLiteral("yvra")};
    }

    void SetUp() override {
        qunsetenv("CORVALE_DESKTOP_KEY");
        TimeTracker::shared().forgetWorkspace(); // unconfigured: nothing is asked
        StageTest::SetUp();
        clock.setNow(QDateTime(day, QTime(17, 40)));
        Settings::setValue(SettingsKey::reportMinutes, 1050);
        Settings::remove(SettingsKey::dayEndOffered);
        QFile::remove(ActivityRecorder::filePath(day));
        QDir().mkpath(ActivityRecorder::folderPath());
        for (auto agent : CorvaleAgents::all)
            Settings::remove(ChatSession::threadKey(agent));
        server.connect();

        server.onHandler("GET", QStringLiteral("/api/agents"),
                         [this](const RecordedRequest&) { return CannedReply::json(agentsBody); });
        server.onHandler("GET", QStringLiteral("/api/auth/me"),
                         [this](const RecordedRequest&) { return CannedReply::json(meBody); });
        server.onHandler("GET", QStringLiteral("/api/time/state"),
                         [this](const RecordedRequest&) { return CannedReply::json(stateBody); });
        agents(R"({"agents":[{"id":"dorak"},{"id":"yvra"}]})");
        administrator(false);
        timer(true, true);
        server.onJson("GET", QStringLiteral("/api/time/recent"), 200,
                      R"({"entries":[{"id":"r1","project_id":"p1","project_name":"Pine House","task_label":"Design"},)"
                      R"({"id":"r2","project_name":"R&D"}]})");
        server.onJson("POST", QStringLiteral("/api/time/entries"), 200,
                      R"({"id":"e2","project_name":"Pine House","task_label":"Design"})");
        server.onJson("POST", QStringLiteral("/api/time/entries/e1/stop"), 200,
                      R"({"id":"e1","project_name":"Pine House","task_label":"Design","duration_seconds":4530})");
        server.onJson("POST", QStringLiteral("/api/chat/threads"), 200, R"({"id":"th-1"})");
        CannedReply held;
        held.hang = true;
        server.on("POST", turnPath, held);
        // Only a refresh of this test's workspace reaches the observer; one still running from before is dropped.
        counting = QObject::connect(&TimeTracker::shared(), &TimeTracker::changed, [this] { ++refreshes; });
        showStage();
    }

    void TearDown() override {
        // Refreshes still running would finish against the next test's workspace: let them end here.
        EXPECT_TRUE(settle::answered({turnPath, QStringLiteral("/api/events/stream")}));
        StageTest::TearDown();
        CorvaleEvents::shared().turnListeners.clear();
        server.disconnect();
        TimeTracker::shared().forgetWorkspace();
        QObject::disconnect(counting);
    }

    void agents(const QByteArray& body) { agentsBody = body; }
    void administrator(bool admin) {
        meBody = admin ? R"({"email":"a@b","roles":["admin"]})" : R"({"email":"a@b","roles":[]})";
    }
    // The server's clock runs ahead; the running entry started 75 minutes before it.
    void timer(bool enabled, bool running, bool withStart = true) {
        QJsonObject state{{"enabled", enabled}, {"review", QJsonArray{}}};
        const QDateTime serverNow = QDateTime::currentDateTimeUtc().addSecs(600);
        state["server_now"] = serverNow.toString(Qt::ISODate);
        if (running) {
            QJsonObject active{{"id", "e1"}, {"project_name", "Pine House"}, {"task_label", "Design"}};
            if (withStart)
                active["started_at"] = serverNow.addSecs(-75 * 60).toString(Qt::ISODate);
            state["active"] = active;
        } else {
            state["active"] = QJsonValue::Null;
        }
        stateBody = QJsonDocument(state).toJson();
    }

    // One refresh of the shared tracker, run to its end.
    void readTracker() {
        const int before = refreshes;
        TimeTracker::shared().refresh();
        ASSERT_TRUE(FakeServer::waitUntil([&] { return refreshes > before; }));
    }


    void bringOnYvra() {
        stage->bringOn(QStringLiteral("yvra"));
        scheduler.advance(2s);
        ASSERT_EQ(onStage(), QStringLiteral("yvra"));
    }

    // Recorded use of one application today, titled "Plan".
    void recordToday(double seconds) {
        const QDateTime start(day, QTime(9, 0));
        ActivityRecorder::shared().append(ActivitySpan{start, start.addMSecs(qint64(seconds * 1000)),
                                                       QStringLiteral("Editor"), std::nullopt, QStringLiteral("Plan")});
    }

    // What went to yvra's thread, in order.
    QStringList questions() const {
        QStringList out;
        for (const RecordedRequest& r : server.requests("POST", turnPath))
            out << r.json().object().value(u"message").toString();
        return out;
    }
    bool waitForQuestions(int n) {
        return until([&] { return server.count("POST", turnPath) >= n; });
    }

    const QDate day{2026, 3, 2};
    FakeWorkspace server;
    int refreshes = 0; // completed refreshes of the shared tracker
    QMetaObject::Connection counting;
    QByteArray agentsBody, meBody, stateBody;
};

} // namespace timefix
