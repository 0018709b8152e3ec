#include "StageFixture.h"

#include "platform/LinkOpener.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <atomic>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

CorvaleNotification note(const char* agentId, const QString& title, const QString& message,
                         const QString& tone = QStringLiteral("info"), std::optional<QString> to = std::nullopt) {
    CorvaleNotification n;
    n.id = QStringLiteral("n-1");
    if (agentId)
        n.agentId = QString::fromUtf8(agentId);
    n.title = title;
    n.message = message;
    n.tone = tone;
    n.to = std::move(to);
    return n;
}

// The stage against a fake workspace; links that would reach the browser or the file manager are recorded.
class Notifications : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        server.connect();
        for (auto agent : CorvaleAgents::all)
            Settings::remove(ChatSession::threadKey(agent));
        server.onJson("POST", QStringLiteral("/api/notifications/n-1/read"), 200, "{}");
        showStage();
    }
    void TearDown() override {
        StageTest::TearDown();
        server.disconnect();
    }

    // A thread opened from notification n-1, with the given messages.
    void serveThread(const QByteArray& messages, const QByteArray& agentId = "dorak") {
        server.onJson("POST", QStringLiteral("/api/chat/threads/from-notification/n-1"), 200,
                      R"({"id":"th-5","agentId":")" + agentId + R"("})");
        server.onJson("GET", QStringLiteral("/api/chat/threads/th-5/messages"), 200,
                      R"({"messages":)" + messages + "}");
    }
    int markedRead() const { return server.count("POST", QStringLiteral("/api/notifications/n-1/read")); }

    FakeWorkspace server;
    RecordedLinks links;
};

// ---- how a notification reads ----

struct PlainCase {
    const char* name;
    const char* agentId;
    const char* title;
    const char* message;
    const char* tone;
    const char* text;
    const char* balloonTitle;
    BalloonStatus status;
    const char* hint; // none: the click has nothing to open
    const char* to = nullptr;
};

std::optional<QString> optionalText(const char* s) { return s ? std::optional(QString::fromUtf8(s)) : std::nullopt; }

class PlainNotifications : public Notifications, public ::testing::WithParamInterface<PlainCase> {};

// Dorak is on stage; Yvra has no character here, so her notifications are shown by Dorak under her name.
TEST_P(PlainNotifications, ReadAsTheirPersonaMessageAndTone) {
    const PlainCase& c = GetParam();
    stage->showCorvaleNotification(note(c.agentId, QString::fromUtf8(c.title), QString::fromUtf8(c.message),
                                        QString::fromUtf8(c.tone), optionalText(c.to)));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(state().message, QString::fromUtf8(c.text));
    EXPECT_EQ(state().title, QString::fromUtf8(c.balloonTitle));
    EXPECT_EQ(state().status, c.status);
    EXPECT_EQ(state().hint, optionalText(c.hint));
    EXPECT_TRUE(state().clickable);
    EXPECT_TRUE(state().inputHidden);
}

INSTANTIATE_TEST_SUITE_P(
    Stage, PlainNotifications,
    ::testing::Values(PlainCase{"own_persona", "dorak", "Invoice paid", "ACME paid the invoice", "info",
                                "ACME paid the invoice", "Invoice paid", BalloonStatus::notice, "Click to reply ›"},
                      PlainCase{"message_same_as_title_is_titled_by_the_persona", "dorak", "Reminder", "Reminder",
                                "info", "Reminder", "Dorak", BalloonStatus::notice, "Click to reply ›"},
                      PlainCase{"persona_without_character_is_named_in_the_title", "YVRA", "Timesheet due",
                                "Log yesterday", "info", "Log yesterday", "Yvra · Timesheet due", BalloonStatus::notice,
                                "Click to reply ›"},
                      PlainCase{"persona_without_character_and_message", "yvra", "Timesheet due", "", "info",
                                "Timesheet due", "Yvra", BalloonStatus::notice, "Click to reply ›"},
                      PlainCase{"no_persona_opens_the_workspace", nullptr, "Maintenance", "Tonight at 22:00", "info",
                                "Tonight at 22:00", "Maintenance", BalloonStatus::notice, "Click to open in Corvale ›",
                                "/status"},
                      PlainCase{"no_persona_and_no_page_promises_no_click", nullptr, "Maintenance", "Tonight", "info",
                                "Tonight", "Maintenance", BalloonStatus::notice, nullptr},
                      PlainCase{"unknown_persona_counts_as_none", "zeta", "Maintenance", "", "info", "Maintenance",
                                "Maintenance", BalloonStatus::notice, "Click to open in Corvale ›", "/status"},
                      PlainCase{"error_tone_warns_without_failing", "dorak", "Sync", "Sync broke", "error",
                                "Sync broke", "Sync", BalloonStatus::warning, "Click to reply ›"},
                      PlainCase{"warning_tone_warns", "dorak", "Sync", "Sync slow", "warning", "Sync slow", "Sync",
                                BalloonStatus::warning, "Click to reply ›"},
                      PlainCase{"other_tones_are_notices", "dorak", "Sync", "Sync done", "success", "Sync done", "Sync",
                                BalloonStatus::notice, "Click to reply ›"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColleagueCase {
    const char* name;
    const char* language;
    const char* title;
    const char* message;
    const char* text;
    const char* headline;
    const char* hint;
    const char* to = "/chat/th-1";
};

class ColleagueMessages : public Notifications, public ::testing::WithParamInterface<ColleagueCase> {};

TEST_P(ColleagueMessages, ReadWithTheirSenderAndThread) {
    const ColleagueCase& c = GetParam();
    Settings::setValue(SettingsKey::language, QString::fromLatin1(c.language));
    stage->showCorvaleNotification(note("person", QString::fromUtf8(c.title), QString::fromUtf8(c.message),
                                        QStringLiteral("info"), optionalText(c.to)));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QString::fromUtf8(c.text));
    EXPECT_EQ(state().title, QString::fromUtf8(c.headline));
    EXPECT_EQ(state().hint, optionalText(c.hint));
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_TRUE(shows("GetAttention"));
}

INSTANTIATE_TEST_SUITE_P(
    Stage, ColleagueMessages,
    ::testing::Values(ColleagueCase{"sender_and_thread", "en", "Mari → Launch plan", "Can you check?",
                                    "“Can you check?”", "Mari wrote in Launch plan", "Open in Corvale ›"},
                      ColleagueCase{"thread_name_keeps_its_own_arrow", "en", "Mari → Sales → Q3", "ok", "“ok”",
                                    "Mari wrote in Sales → Q3", "Open in Corvale ›"},
                      ColleagueCase{"empty_message_shows_the_headline", "en", "Mari", "", "Mari sent you a message",
                                    "Mari sent you a message", "Open in Corvale ›"},
                      ColleagueCase{"estonian", "et", "Mari → Plaan", "Tere", "„Tere”",
                                    "Mari kirjutas vestlusesse Plaan", "Ava Corvales ›"},
                      ColleagueCase{"estonian_without_thread", "et", "Mari", "", "Mari saatis sulle sõnumi",
                                    "Mari saatis sulle sõnumi", "Ava Corvales ›"},
                      ColleagueCase{"without_a_page_promises_no_click", "en", "Mari", "Hi", "“Hi”",
                                    "Mari sent you a message", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- who presents it ----

TEST_F(Notifications, ANotificationBringsOnItsPersonaFirst) {
    stage->showCorvaleNotification(note("rulo", QStringLiteral("Project at risk"), QStringLiteral("ACME slips")));
    EXPECT_FALSE(stage->balloonPanel()) << "shown once Rulo has arrived";
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("rulo"));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("ACME slips"));
    EXPECT_EQ(state().title, QStringLiteral("Project at risk")) << "Rulo is on stage now, so no name in front";
    EXPECT_TRUE(shows("GetAttention"));

    // A colleague's message is Dorak's to present.
    stage->showCorvaleNotification(note("person", QStringLiteral("Mari"), QStringLiteral("Hi")));
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(state().message, QStringLiteral("“Hi”"));

    scheduler.advance(29s);
    EXPECT_TRUE(stage->balloonPanel());
    scheduler.advance(1s);
    EXPECT_FALSE(stage->balloonPanel()) << "closes itself after 30 seconds";
}

TEST_F(Notifications, OneThatArrivesDuringAHandOverWaitsForTheArrival) {
    stage->bringOn(QStringLiteral("temsa"));
    ASSERT_TRUE(stage->isHandOverRunning());
    stage->showCorvaleNotification(note(nullptr, QStringLiteral("Maintenance"), QStringLiteral("Tonight")));
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Invoice paid"), QStringLiteral("ACME paid")));
    EXPECT_FALSE(stage->balloonPanel());
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa")) << "the hand-over keeps its target";
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("ACME paid"));
    EXPECT_EQ(state().title, QStringLiteral("Dorak · Invoice paid"));
}

// A notification is dropped (it stays unread in the workspace); a link's message waits, and the typed text stays.
TEST_F(Notifications, OneThatArrivesWhileTheUserTypesIsDroppedAndALinkMessageWaits) {
    stage->openChat(true);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return stage->balloonPanel()->isKey(); }));
    balloon()->inputField()->setText(QStringLiteral("When is"));
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Invoice paid"), QStringLiteral("ACME paid")));
    EXPECT_EQ(state().message, QStringLiteral("Hi, Dorak here. What can I help you with?"));

    stage->notify(QStringLiteral("Build done"), std::nullopt, 10);
    scheduler.advance(11s);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Hi, Dorak here. What can I help you with?"));
    EXPECT_FALSE(state().inputHidden);
    EXPECT_EQ(state().input, QStringLiteral("When is"));

    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Build done"));
    // A message hides its input: nobody is typing, and a notification takes the balloon.
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Invoice paid"), QStringLiteral("ACME paid")));
    EXPECT_EQ(state().message, QStringLiteral("ACME paid"));
}

TEST_F(Notifications, OneThatArrivesWhileAQuestionIsInFlightComesAfterTheAnswer) {
    const QString turnPath = QStringLiteral("/api/chat/threads/th-1/turn");
    server.onJson("POST", QStringLiteral("/api/chat/threads"), 200, R"({"id":"th-1"})");
    std::atomic_bool release = false;
    CannedReply answer = CannedReply::json(R"({"reply":"On Friday.","thread":{"id":"th-1"}})");
    answer.after = [&] { return release.load(); };
    server.on("POST", turnPath, answer);
    stage->openChat(false);
    emit balloon()->submitted(QStringLiteral("When is the invoice due?"));
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", turnPath) == 1; }));

    // The user works elsewhere meanwhile, so nobody types in the balloon.
    QWidget other;
    other.setGeometry(600, 100, 200, 100);
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Invoice paid"), QStringLiteral("ACME paid")));
    stage->showCorvaleNotification(note("temsa", QStringLiteral("Shift swapped"), QStringLiteral("Mari covers")));
    EXPECT_FALSE(stage->isHandOverRunning()) << "the persona answering stays";
    EXPECT_TRUE(state().spinning) << "the question goes on";

    release = true;
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_EQ(state().message, QStringLiteral("On Friday."));
    scheduler.advance(31s);
    EXPECT_EQ(state().message, QStringLiteral("On Friday.")) << "the answer stays until the user is done with it";

    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("ACME paid"));
    stage->closeChat();
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Mari covers"));
}

// ---- a click ----

TEST_F(Notifications, AClickOpensItsThreadReadyForAReply) {
    serveThread(
        R"([{"authorType":"agent","text":"Old"},{"authorType":"user","text":"Why?"},)"
        R"({"authorType":"agent","text":"See [a](https://x.io/1), [b](https://x.io/2), [c](https://x.io/3), )"
        R"([d](https://x.io/4) and https://x.io/5 now.","meta":{"options":["Yes",{"label":"No","ref":"n"}]}}])");
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Answer ready"), QStringLiteral("Dorak replied")));
    balloon()->textClicked();
    ASSERT_TRUE(balloon()) << "a fresh balloon for the thread";
    EXPECT_TRUE(state().spinning) << "thinking while the thread loads";
    EXPECT_EQ(state().title, QStringLiteral("Dorak"));
    EXPECT_EQ(state().placeholder, QStringLiteral("Reply to Dorak…"));
    EXPECT_FALSE(state().inputHidden);
    EXPECT_TRUE(shows("Processing"));

    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::plain; }));
    EXPECT_EQ(state().message, QStringLiteral("See a, b, c, d and now."));
    EXPECT_EQ(state().links.size(), 5) << "all of the message's links";
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Yes", "No"}));
    EXPECT_FALSE(state().clickable);
    EXPECT_TRUE(FakeServer::waitUntil([&] { return balloon()->inputField()->hasFocus(); }));
    EXPECT_TRUE(until([&] { return shows("Explain"); }));
    EXPECT_EQ(stage->chatSession().threadId(), QStringLiteral("th-5"));
    EXPECT_EQ(ChatSession::recentThread(CorvaleAgent::dorak, clock), QStringLiteral("th-5"));
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));
    EXPECT_TRUE(links.links.isEmpty());
}

TEST_F(Notifications, AThreadWithoutAnAgentMessageShowsTheNotification) {
    serveThread(R"([{"authorType":"user","text":"Hello?"}])", "TEMSA");
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Ping"), QStringLiteral("Dorak pinged you")));
    EXPECT_EQ(state().hint, QStringLiteral("Vasta ›"));
    balloon()->textClicked();
    EXPECT_EQ(state().placeholder, QStringLiteral("Vasta Dorakile…"));
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::plain; }));
    EXPECT_EQ(state().message, QStringLiteral("Dorak pinged you"));
    EXPECT_TRUE(state().links.isEmpty());
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::temsa) << "the thread's own persona";
    EXPECT_EQ(stage->chatSession().threadId(), QStringLiteral("th-5"));
}

TEST_F(Notifications, AClickWithoutAPersonaOpensItsPage) {
    stage->showCorvaleNotification(note(nullptr, QStringLiteral("Report"), QStringLiteral("Q3 is out"),
                                        QStringLiteral("info"), QStringLiteral("/reports/q3")));
    balloon()->textClicked();
    EXPECT_FALSE(stage->balloonPanel());
    EXPECT_EQ(links.links, QList<QUrl>{QUrl(server.baseUrl() + "/reports/q3")});
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));

    // A colleague's message opens its page too; without one only the mark-read is left.
    links.links.clear();
    stage->showCorvaleNotification(note("person", QStringLiteral("Mari"), QStringLiteral("Hi")));
    balloon()->textClicked();
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 2; }));
    EXPECT_TRUE(links.links.isEmpty());
    EXPECT_FALSE(stage->balloonPanel());
    EXPECT_EQ(server.count("POST", QStringLiteral("/api/chat/threads/from-notification/n-1")), 0);
}

TEST_F(Notifications, AFailedThreadShowsItsErrorAndALateOneIsDropped) {
    server.onJson("POST", QStringLiteral("/api/chat/threads/from-notification/n-1"), 404,
                  R"({"detail":"Thread not found"})");
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Ping"), QStringLiteral("Hi")));
    balloon()->textClicked();
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::failure; }));
    EXPECT_EQ(state().message, QStringLiteral("Corvale: Thread not found"));

    server.clearRoutes();
    server.onJson("POST", QStringLiteral("/api/auth/desktop/token"), 200, R"({"access_token":"tok","expires_in":900})");
    std::atomic_bool release = false;
    CannedReply late = CannedReply::json(R"({"id":"th-5"})");
    late.after = [&] { return release.load(); };
    server.on("POST", QStringLiteral("/api/chat/threads/from-notification/n-1"), late);
    server.onJson("GET", QStringLiteral("/api/chat/threads/th-5/messages"), 200,
                  R"({"messages":[{"authorType":"agent","text":"late"}]})");
    stage->closeChat();
    stage->showCorvaleNotification(note("dorak", QStringLiteral("Ping"), QStringLiteral("Hi")));
    balloon()->textClicked();
    ASSERT_TRUE(server.waitForRequests(server.requests().size() + 1));
    stage->closeChat();
    release = true;
    ASSERT_TRUE(FakeServer::waitUntil(
        [&] { return server.count("GET", QStringLiteral("/api/chat/threads/th-5/messages")) == 1; }));
    ASSERT_TRUE(replies.waitFor(QStringLiteral("/api/chat/threads/th-5/messages")));
    EXPECT_FALSE(stage->balloonPanel());
    EXPECT_NE(stage->chatSession().threadId(), QStringLiteral("th-5"));
}

// Rulo is listed but its folder cannot load: the hand-over fails and Dorak presents it and its thread.
class NotificationsWithBrokenRulo : public Notifications {
protected:
    QStringList ids() const override { return {QStringLiteral("dorak"), QStringLiteral("temsa")}; }
    void writeCharacters() override {
        Notifications::writeCharacters();
        fixtures::writeCharacter(folder.path(), QStringLiteral("rulo"), definition(QStringLiteral("rulo")), QImage());
    }
};

TEST_F(NotificationsWithBrokenRulo, AThreadOfAPersonaNotOnStageStillOpens) {
    serveThread(R"([{"authorType":"agent","text":"Rulo here"}])", "rulo");
    stage->showCorvaleNotification(note("rulo", QStringLiteral("Risk"), QStringLiteral("ACME slips")));
    scheduler.advance(1s);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(state().title, QStringLiteral("Rulo · Risk"));
    balloon()->textClicked();
    scheduler.advance(1s);
    ASSERT_TRUE(until([&] { return balloon() && state().message == u"Rulo here"; }));
    EXPECT_EQ(state().title, QStringLiteral("Rulo"));
    EXPECT_EQ(state().placeholder, QStringLiteral("Reply to Rulo…"));
    EXPECT_EQ(stage->chatSession().threadId(), QStringLiteral("th-5"));
}

// ---- a message with a link ----

TEST_F(Notifications, ALinkMessageNamesItsAddressAndOpensOnlyWebLinksAndDocuments) {
    QTemporaryDir dir;
    const QString document = dir.path() + QStringLiteral("/notes.txt");
    const QString program = dir.path() + QStringLiteral("/tool.sh");
    const QString launcher = dir.path() + QStringLiteral("/tool.desktop");
    // As a browser leaves a download: not executable, yet each would run in its default application.
    const QString installer = dir.path() + QStringLiteral("/setup.exe");
    const QString archive = dir.path() + QStringLiteral("/tool.jar");
    const QString script = dir.path() + QStringLiteral("/run.sh");
    const QString sub = dir.path() + QStringLiteral("/reports");
    for (const QString& path : {document, program, launcher, installer, archive, script})
        fixtures::writeFile(path, "x");
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(sub);
    const QUrl folderOf = QUrl::fromLocalFile(dir.path());

    struct Case {
        QUrl url;
        std::optional<QString> hint; // none: the message promises no click, and a click does nothing
        QList<QUrl> opened;
    };
    const QList<Case> cases{
        {QUrl("https://example.org/x?y=1"), "Click to open example.org ›", {QUrl("https://example.org/x?y=1")}},
        {QUrl::fromLocalFile(document), "Click to open notes.txt ›", {QUrl::fromLocalFile(document)}},
        {QUrl::fromLocalFile(program), "Click to open tool.sh ›", {folderOf}},
        {QUrl::fromLocalFile(launcher), "Click to open tool.desktop ›", {folderOf}},
        {QUrl::fromLocalFile(installer), "Click to open setup.exe ›", {folderOf}},
        {QUrl::fromLocalFile(archive), "Click to open tool.jar ›", {folderOf}},
        {QUrl::fromLocalFile(script), "Click to open run.sh ›", {folderOf}},
        {QUrl::fromLocalFile(sub + "/"), "Click to open reports ›", {folderOf}},
        {QUrl("file:///"), "Click to open / ›", {QUrl("file:///")}},
        {QUrl("mailto:ann@example.org"), std::nullopt, {}},
        {QUrl("javascript:alert(1)"), std::nullopt, {}},
        {QUrl("https:///settings"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        links.links.clear();
        stage->notify(QStringLiteral("Look"), QStringLiteral("Wave"), 10, c.url);
        EXPECT_EQ(state().hint, c.hint);
        EXPECT_EQ(state().status, BalloonStatus::notice);
        EXPECT_EQ(state().title, QStringLiteral("Dorak"));
        EXPECT_TRUE(shows("Wave"));
        balloon()->textClicked();
        EXPECT_EQ(stage->balloonPanel() == nullptr, c.hint.has_value());
        if (!c.opened.isEmpty())
            EXPECT_TRUE(FakeServer::waitUntil([&] { return !links.links.isEmpty(); }));
        else
            settle::posted();
        EXPECT_EQ(links.links, c.opened);
    }

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->notify(QStringLiteral("Vaata"), std::nullopt, 10, QUrl("https://example.org"));
    EXPECT_EQ(state().hint, QStringLiteral("Ava example.org ›"));

    // Without an address: neither hint nor click action.
    stage->notify(QStringLiteral("Unreadable"), std::nullopt, 10,
                  QUrl(QStringLiteral("http://exa mple.org"), QUrl::StrictMode));
    EXPECT_EQ(state().hint, std::nullopt);
    stage->notify(QStringLiteral("Plain"), std::nullopt, 10, QUrl());
    EXPECT_EQ(state().hint, std::nullopt);
    balloon()->textClicked();
    EXPECT_TRUE(stage->balloonPanel());
    scheduler.advance(10s);
    EXPECT_FALSE(stage->balloonPanel());
}

} // namespace
