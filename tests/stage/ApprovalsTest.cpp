#include "StageFixture.h"

#include "platform/LinkOpener.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <atomic>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

const QString approvalPath = QStringLiteral("/api/approvals/ap-1");
const QString readPath = QStringLiteral("/api/notifications/n-1/read");
const QString link = QStringLiteral("/approvals?item=approval:ap-1");

CorvaleNotification request(const QString& message = QStringLiteral("Dorak wants to send the offer"),
                            const char* agentId = "dorak") {
    CorvaleNotification n;
    n.id = QStringLiteral("n-1");
    n.agentId = QString::fromLatin1(agentId);
    n.title = QStringLiteral("Approval needed");
    n.message = message;
    n.to = link;
    return n;
}

QByteArray approvalJson(QJsonObject fields) {
    QJsonObject json{{"action", "Send the offer to ACME"}, {"agent", "Dorak"}, {"canDecide", true}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        json.insert(it.key(), it.value());
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The stage against a fake workspace that holds approval ap-1, named by notification n-1.
class Approvals : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        server.connect();
        baseRoutes();
        showStage();
    }
    void baseRoutes() {
        server.clearRoutes();
        server.serveToken();
        server.onJson("POST", readPath, 200, "{}");
    }
    void TearDown() override {
        StageTest::TearDown();
        server.disconnect();
    }

    // Shows the notification and waits for the form (or whatever replaces the loading state).
    // Routes added before are dropped.
    bool formFor(const QByteArray& approval, const CorvaleNotification& n = request()) {
        baseRoutes();
        server.onJson("GET", approvalPath, 200, approval);
        stage->showCorvaleNotification(n);
        return until([&] { return balloon() && state().status != BalloonStatus::working; });
    }
    int markedRead() const { return server.count("POST", readPath); }

    FakeWorkspace server;
    RecordedLinks links;
};

TEST_F(Approvals, ANotificationNamingAnApprovalOpensTheDecisionForm) {
    std::atomic_bool release = false;
    CannedReply held = CannedReply::json(approvalJson(
        {{"rationale", "  The client asked twice.\n"}, {"payload", "Total 1,200 €"}, {"reversible", false}}));
    held.after = [&] { return release.load(); };
    server.on("GET", approvalPath, held);
    stage->showCorvaleNotification(request(QString()));
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().title, QStringLiteral("Approval needed"));
    EXPECT_EQ(state().message, QStringLiteral("Approval needed")) << "the title while the message is empty";
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_TRUE(state().inputHidden);
    EXPECT_FALSE(state().clickable);
    EXPECT_TRUE(shows("GetAttention"));

    release = true;
    ASSERT_TRUE(until([&] { return state().decisionShown; }));
    EXPECT_EQ(state().message, QStringLiteral("Send the offer to ACME"));
    EXPECT_EQ(state().detail, QStringLiteral("The client asked twice.\n\nTotal 1,200 €"));
    EXPECT_EQ(state().hint, QStringLiteral("Once approved, this can't be undone."));
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_TRUE(state().decisionEnabled);
    EXPECT_FALSE(state().inputHidden);
    EXPECT_EQ(state().placeholder, QStringLiteral("Add a comment (optional)"));
    EXPECT_FALSE(state().sendVisible);
    EXPECT_EQ(markedRead(), 0);
}

TEST_F(Approvals, AnApprovalOfAnotherPersonaIsDecidedAfterTheHandOver) {
    server.onJson("GET", approvalPath, 200, approvalJson({}));
    stage->showCorvaleNotification(request(QStringLiteral("Temsa asks"), "temsa"));
    EXPECT_EQ(server.count("GET", approvalPath), 0) << "not before Temsa is on stage";
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
    ASSERT_TRUE(until([&] { return state().decisionShown; }));
}

TEST_F(Approvals, AHiddenCharacterComesBackForTheForm) {
    stage->player().delegate()->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isHidden());
    ASSERT_TRUE(formFor(approvalJson({})));
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(state().decisionShown);
}

struct BodyCase {
    const char* name;
    QJsonObject fields;
    std::optional<QString> detail;
};

class DecisionBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DecisionBodies, JoinRationaleAndCutDetails) {
    const auto approval = CorvaleApproval::fromJson(GetParam().fields, QStringLiteral("ap-1"));
    ASSERT_TRUE(approval);
    EXPECT_EQ(StageViewController::decisionBody(*approval), GetParam().detail);
}

const QString x600(600, u'x');
// Six hundred letters that each take two UTF-16 units: counted as six hundred.
const QString emoji600 = QStringLiteral("😀").repeated(600);

INSTANTIATE_TEST_SUITE_P(
    Stage, DecisionBodies,
    ::testing::Values(
        BodyCase{"details_of_600_stay_whole", {{"action", "a"}, {"payload", x600}}, x600},
        BodyCase{"details_of_601_are_cut", {{"action", "a"}, {"payload", x600 + "y"}}, x600 + QStringLiteral("…")},
        BodyCase{"details_count_letters_not_units",
                 {{"action", "a"}, {"payload", emoji600 + "y"}},
                 emoji600 + QStringLiteral("…")},
        BodyCase{"blank_rationale_and_details_give_no_detail",
                 {{"action", "a"}, {"rationale", " \n "}, {"payload", "\t\n"}},
                 std::nullopt},
        BodyCase{"rationale_alone", {{"action", "a"}, {"rationale", "Because.\n"}}, QStringLiteral("Because.")},
        BodyCase{"both_trimmed_and_joined",
                 {{"action", "a"}, {"rationale", " Why \n"}, {"payload", "\n What "}},
                 QStringLiteral("Why\n\nWhat")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Approvals, OnlyAWeightyApprovalWarns) {
    ASSERT_TRUE(formFor(approvalJson({{"risk", "high"}})));
    EXPECT_EQ(state().hint, QStringLiteral("Once approved, this can't be undone."));
    stage->closeChat();
    ASSERT_TRUE(formFor(approvalJson({{"risk", "low"}, {"reversible", true}})));
    ASSERT_TRUE(state().decisionShown);
    EXPECT_EQ(state().hint, std::nullopt);
    EXPECT_EQ(state().detail, std::nullopt);
}

TEST_F(Approvals, AnApprovalThatCannotBeDecidedOrReadIsAPlainNotification) {
    ASSERT_TRUE(formFor(approvalJson({{"canDecide", false}})));
    EXPECT_FALSE(state().decisionShown);
    EXPECT_EQ(state().message, QStringLiteral("Dorak wants to send the offer"));
    EXPECT_EQ(state().hint, QStringLiteral("Click to reply ›"));
    EXPECT_TRUE(state().clickable);

    stage->closeChat();
    baseRoutes();
    server.onJson("GET", approvalPath, 404, R"({"detail":"Not found"})");
    stage->showCorvaleNotification(request());
    ASSERT_TRUE(until([&] { return state().status != BalloonStatus::working; }));
    EXPECT_FALSE(state().decisionShown);
    EXPECT_EQ(state().status, BalloonStatus::notice) << "no word about the failure";
    EXPECT_EQ(state().message, QStringLiteral("Dorak wants to send the offer"));
}

struct DecideCase {
    const char* name;
    bool approve;
    const char* typed;
    const char* agent;
    const char* path;
    QJsonObject body;
    const char* text;
    const char* language;
};

class Decisions : public Approvals, public ::testing::WithParamInterface<DecideCase> {};

TEST_P(Decisions, SendTheDecisionMarkReadAndReport) {
    const DecideCase& c = GetParam();
    Settings::setValue(SettingsKey::language, QString::fromLatin1(c.language));
    const QString path = QString::fromLatin1(c.path);
    ASSERT_TRUE(formFor(approvalJson({{"agent", c.agent}})));
    server.onJson("POST", path, 200, "{}");
    balloon()->inputField()->setText(QString::fromUtf8(c.typed));
    c.approve ? balloon()->approveAction() : balloon()->declineAction();
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_FALSE(state().decisionEnabled);
    EXPECT_FALSE(state().inputEnabled);

    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_EQ(state().message, QString::fromUtf8(c.text));
    EXPECT_TRUE(state().inputHidden);
    EXPECT_FALSE(state().decisionShown);
    const auto sent = server.requests("POST", path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().object(), c.body);
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));
    EXPECT_EQ(server.count("POST", c.approve ? QStringLiteral("/api/approvals/ap-1/reject")
                                             : QStringLiteral("/api/approvals/ap-1/approve")),
              0);

    // The result closes itself five seconds later.
    ASSERT_TRUE(stage->isAutoDismissArmed());
    scheduler.advance(4s);
    EXPECT_TRUE(stage->balloonPanel());
    scheduler.advance(1s);
    EXPECT_FALSE(stage->balloonPanel());
}

INSTANTIATE_TEST_SUITE_P(
    Stage, Decisions,
    ::testing::Values(
        DecideCase{"approve_with_comment", true, " Go ahead ", "Rulo", "/api/approvals/ap-1/approve",
                   QJsonObject{{"decisionNote", "Go ahead"}}, "Approved. Rulo takes it from here.", "en"},
        DecideCase{"approve_without_comment_names_the_persona_on_stage", true, "", "", "/api/approvals/ap-1/approve",
                   QJsonObject{}, "Approved. Dorak takes it from here.", "en"},
        DecideCase{"decline_with_comment", false, "Too pricey", "", "/api/approvals/ap-1/reject",
                   QJsonObject{{"decisionNote", "Too pricey"}}, "Declined. Dorak has your comment.", "en"},
        DecideCase{"decline_with_only_spaces", false, "   ", "Rulo", "/api/approvals/ap-1/reject", QJsonObject{},
                   "Declined.", "en"},
        DecideCase{"estonian_approve", true, "", "Rulo", "/api/approvals/ap-1/approve", QJsonObject{},
                   "Kinnitatud. Rulo jätkab siit.", "et"},
        DecideCase{"estonian_decline_with_comment", false, "Ei", "Rulo", "/api/approvals/ap-1/reject",
                   QJsonObject{{"decisionNote", "Ei"}}, "Tagasi lükatud. Rulo sai su kommentaari.", "et"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Approvals, AFailedDecisionShowsItsErrorAndCanBeTriedAgain) {
    const QString approve = QStringLiteral("/api/approvals/ap-1/approve");
    ASSERT_TRUE(formFor(approvalJson({})));
    server.onJson("POST", approve, 409, R"({"detail":"Approval already decided"})");
    balloon()->inputField()->setText(QStringLiteral("fine by me"));
    balloon()->approveAction();
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::failure; }));
    EXPECT_EQ(state().hint, QStringLiteral("Corvale: Approval already decided"));
    EXPECT_TRUE(state().decisionShown);
    EXPECT_TRUE(state().decisionEnabled);
    EXPECT_TRUE(state().inputEnabled);
    EXPECT_EQ(state().input, QStringLiteral("fine by me"));
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(markedRead(), 0) << "the notification stays unread";
    EXPECT_FALSE(stage->isAutoDismissArmed());

    baseRoutes();
    server.onJson("POST", approve, 200, "{}");
    balloon()->approveAction();
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    EXPECT_EQ(state().message, QStringLiteral("Approved. Dorak takes it from here."));
    const auto sent = server.requests("POST", approve);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json().object().value(u"decisionNote").toString(), QStringLiteral("fine by me"));
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));
}

TEST_F(Approvals, ALateResultAfterTheBalloonClosedIsDropped) {
    // Closed while the approval loads: no form later, nothing decided.
    std::atomic_bool release = false;
    CannedReply held = CannedReply::json(approvalJson({}));
    held.after = [&] { return release.load(); };
    server.on("GET", approvalPath, held);
    stage->showCorvaleNotification(request());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", approvalPath) == 1; }));
    stage->closeChat();
    release = true;
    ASSERT_TRUE(replies.waitFor(approvalPath));
    EXPECT_FALSE(stage->balloonPanel());

    // Closed while the decision is sent: it is still sent and marked read, and no result is shown.
    const QString decline = QStringLiteral("/api/approvals/ap-1/reject");
    std::atomic_bool answer = false;
    CannedReply slow = CannedReply::json("{}");
    slow.after = [&] { return answer.load(); };
    ASSERT_TRUE(formFor(approvalJson({})));
    server.on("POST", decline, slow);
    ASSERT_TRUE(state().decisionShown);
    balloon()->declineAction();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", decline) == 1; }));
    stage->closeChat();
    stage->say(QStringLiteral("Something else"));
    answer = true;
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));
    ASSERT_TRUE(replies.waitFor(readPath));
    EXPECT_EQ(state().message, QStringLiteral("Something else"));
    EXPECT_EQ(state().status, BalloonStatus::plain);
    EXPECT_FALSE(stage->isAutoDismissArmed());
}

TEST_F(Approvals, ALateStepLeavesTheChatTheUserOpenedSince) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    // The approval record comes after the user opened the chat: no form.
    std::atomic_bool release = false;
    CannedReply held = CannedReply::json(approvalJson({}));
    held.after = [&] { return release.load(); };
    server.on("GET", approvalPath, held);
    stage->showCorvaleNotification(request());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", approvalPath) == 1; }));
    stage->openChat(false);
    const QString greeting = state().message;
    release = true;
    ASSERT_TRUE(replies.waitFor(approvalPath));
    EXPECT_EQ(state().message, greeting);
    EXPECT_FALSE(state().decisionShown);
    EXPECT_FALSE(state().inputHidden);

    // The decision's result comes after the user opened the chat: the chat keeps its input and is not closed;
    // the outcome follows once the chat is closed.
    const QString approve = QStringLiteral("/api/approvals/ap-1/approve");
    std::atomic_bool answer = false;
    CannedReply slow = CannedReply::json("{}");
    slow.after = [&] { return answer.load(); };
    stage->closeChat();
    ASSERT_TRUE(formFor(approvalJson({})));
    server.on("POST", approve, slow);
    ASSERT_TRUE(state().decisionShown);
    balloon()->approveAction();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", approve) == 1; }));
    stage->openChat(false);
    answer = true;
    ASSERT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; })) << "the decision still counts";
    ASSERT_TRUE(replies.waitFor(readPath));
    EXPECT_EQ(state().message, greeting);
    EXPECT_FALSE(state().inputHidden);
    scheduler.advance(6s);
    ASSERT_TRUE(stage->balloonPanel()) << "no close of the result shuts the chat";
    EXPECT_EQ(state().message, greeting);

    stage->closeChat();
    scheduler.advance(10ms);
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Approved. Dorak takes it from here."));
    EXPECT_TRUE(state().inputHidden);
    scheduler.advance(6s);
    EXPECT_FALSE(stage->balloonPanel()) << "the outcome closes itself";
}

TEST_F(Approvals, ReviewOpensTheRequestInTheBrowser) {
    ASSERT_TRUE(formFor(approvalJson({})));
    balloon()->reviewAction();
    EXPECT_FALSE(stage->balloonPanel());
    EXPECT_EQ(links.links, QList<QUrl>{QUrl(server.baseUrl() + link)});
    EXPECT_TRUE(FakeServer::waitUntil([&] { return markedRead() == 1; }));
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(server.count("POST", QStringLiteral("/api/approvals/ap-1/approve")) +
                  server.count("POST", QStringLiteral("/api/approvals/ap-1/reject")),
              0);
}

TEST_F(Approvals, ClickingIntoTheResultKeepsItOpen) {
    ASSERT_TRUE(formFor(approvalJson({})));
    server.onJson("POST", QStringLiteral("/api/approvals/ap-1/approve"), 200, "{}");
    balloon()->approveAction();
    ASSERT_TRUE(until([&] { return state().status == BalloonStatus::success; }));
    emit stage->balloonPanel()->becameKey(); // the user clicked into the balloon
    scheduler.advance(6s);
    EXPECT_TRUE(stage->balloonPanel());
}

} // namespace
