#include "WorkspaceFixture.h"
#include "support/FakeClock.h"
#include "workspace/Language.h"
#include "workspace/MultipartForm.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

std::string caseName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

template <typename T> std::optional<ClientError> errorOf(const ClientResult<T>& result) {
    if (result)
        return std::nullopt;
    return result.error();
}

// An id that must stay inside its one path segment.
const QString trickyId = QStringLiteral("a/b?c#d");
const QString trickyEscaped = QStringLiteral("a%2Fb%3Fc%23d");

QString tempFile(QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// ---- the request each call sends ----

struct RequestCase {
    const char* name;
    QByteArray method;
    QString target;
    std::function<std::optional<ClientError>()> run;
    const char* reply;              // served with 200
    std::optional<QByteArray> body; // exact JSON body; none: no body and no Content-Type
};

class CallRequest : public WorkspaceFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CallRequest, MethodPathHeadersAndBody) {
    const auto& c = GetParam();
    server.onJson(c.method, c.target, 200, c.reply);
    const auto error = c.run();
    ASSERT_FALSE(error) << error->text.toStdString() << " kind " << int(error->kind);
    const auto sent = calls();
    ASSERT_EQ(sent.size(), 1);
    const auto& r = sent.first();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("accept"), "application/json");
    if (c.body) {
        EXPECT_EQ(r.body, *c.body);
        EXPECT_EQ(r.header("content-type"), "application/json");
    } else {
        EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
        EXPECT_FALSE(r.headers.contains("content-type"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallRequest,
    ::testing::Values(
        RequestCase{
            "createThread", "POST", "/api/chat/threads",
            [] { return errorOf(QCoro::waitFor(CorvaleClient::createThread(CorvaleAgent::rulo))); }, R"({"id":"t1"})",
            R"({"kind":"agent","participants":[{"ref":"rulo","type":"agent"}],"title":"Onyra Corvale Agents"})"},
        RequestCase{
            "turn_plain", "POST", "/api/chat/threads/" + trickyEscaped + "/turn",
            [] {
                return errorOf(QCoro::waitFor(CorvaleClient::turn(trickyId, " Hi \u00f5 ", "desktop_0123", {}, {})));
            },
            R"({"reply":"ok"})", QByteArray(R"({"message":" Hi )") + "\xc3\xb5" + R"( ","turnId":"desktop_0123"})"},
        RequestCase{
            "turn_attachments_and_empty_choice", "POST", "/api/chat/threads/t1/turn",
            [] {
                return errorOf(QCoro::waitFor(CorvaleClient::turn("t1", "Go", "desktop_1", {"d1", "d2"}, QString())));
            },
            R"({"reply":"ok"})", R"({"attachmentIds":["d1","d2"],"choiceRef":"","message":"Go","turnId":"desktop_1"})"},
        RequestCase{"whoAmI", "GET", "/api/auth/me", [] { return errorOf(QCoro::waitFor(CorvaleClient::whoAmI())); },
                    R"({"email":"a@b.ee"})", std::nullopt},
        RequestCase{"isAdministrator", "GET", "/api/auth/me",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::isAdministrator())); }, R"({})", std::nullopt},
        RequestCase{"enabledAgents", "GET", "/api/agents",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::enabledAgents())); }, R"({})", std::nullopt},
        RequestCase{"markRead", "POST", "/api/notifications/" + trickyEscaped + "/read",
                    [] {
                        QCoro::waitFor(CorvaleClient::markRead(trickyId));
                        return std::optional<ClientError>{};
                    },
                    R"({})", std::nullopt},
        RequestCase{"approval", "GET", "/api/approvals/" + trickyEscaped,
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::approval(trickyId))); }, R"({"action":"x"})",
                    std::nullopt},
        RequestCase{"approve_without_comment", "POST", "/api/approvals/" + trickyEscaped + "/approve",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::decide(trickyId, true, QString()))); }, "", "{}"},
        RequestCase{"reject_with_blank_comment", "POST", "/api/approvals/ap1/reject",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::decide("ap1", false, QString("  ")))); }, "",
                    R"({"decisionNote":"  "})"},
        RequestCase{"reject_no_comment", "POST", "/api/approvals/ap1/reject",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::decide("ap1", false, std::nullopt))); },
                    "not json at all", "{}"},
        RequestCase{"dorakReport", "GET", "/api/dorak/board",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::dorakReport())); }, R"({})", std::nullopt},
        RequestCase{"timerState", "GET", "/api/time/state",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::timerState())); }, R"({})", std::nullopt},
        RequestCase{"stopTimer", "POST", "/api/time/entries/" + trickyEscaped + "/stop",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::stopTimer(trickyId))); }, R"({"id":"e1"})",
                    std::nullopt},
        RequestCase{"recentTimers", "GET", "/api/time/recent",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::recentTimers())); }, R"({})", std::nullopt}),
    [](const auto& info) { return caseName(info.param.name); });

// ---- failures: passed on from the request funnel, or an unreadable reply ----

struct FailureCase {
    const char* name;
    QByteArray method;
    QString target;
    std::function<std::optional<ClientError>()> run;
    bool readsReply; // false: any 2xx is success
};

class CallFailure : public WorkspaceFixture, public ::testing::WithParamInterface<FailureCase> {};

QString sampleFile() {
    static QTemporaryDir dir;
    return tempFile(dir, "note.eml", "Subject: x\r\n\r\nbody");
}

TEST_P(CallFailure, ApiErrorsPassOnAndUnreadableRepliesAreBadResponses) {
    const auto& c = GetParam();
    server.onJson(c.method, c.target, 500, R"({"detail":"boom"})");
    auto error = c.run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ClientError::Kind::api);
    EXPECT_EQ(error->text, "Corvale: boom");

    server.clearRoutes();
    server.onJson("POST", "/api/auth/desktop/token", 200, R"({"access_token":"tok-1"})");
    server.onJson(c.method, c.target, 403, R"({"detail":"Not yours"})");
    error = c.run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "Not yours");

    for (const char* unreadable : {"[1,2]", "{broken", "", "\"text\""}) {
        server.clearRoutes();
        server.onJson("POST", "/api/auth/desktop/token", 200, R"({"access_token":"tok-1"})");
        server.onJson(c.method, c.target, 200, unreadable);
        error = c.run();
        if (c.readsReply) {
            ASSERT_TRUE(error) << unreadable;
            EXPECT_EQ(error->kind, ClientError::Kind::badResponse) << unreadable;
        } else {
            EXPECT_FALSE(error) << unreadable;
        }
    }
}

TEST_P(CallFailure, NotConnectedWithoutAKeySendsNothing) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    QCoro::waitFor(CorvaleClient::reset());
    const auto error = GetParam().run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ClientError::Kind::notConnected);
    EXPECT_TRUE(calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallFailure,
    ::testing::Values(
        FailureCase{"createThread", "POST", "/api/chat/threads",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::createThread(CorvaleAgent::dorak))); }, true},
        FailureCase{"turn", "POST", "/api/chat/threads/t/turn",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::turn("t", "m", "desktop_1"))); }, true},
        FailureCase{"whoAmI", "GET", "/api/auth/me", [] { return errorOf(QCoro::waitFor(CorvaleClient::whoAmI())); },
                    true},
        FailureCase{"isAdministrator", "GET", "/api/auth/me",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::isAdministrator())); }, true},
        FailureCase{"enabledAgents", "GET", "/api/agents",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::enabledAgents())); }, true},
        FailureCase{"threadForNotification", "POST", "/api/chat/threads/from-notification/n",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::thread("n"))); }, true},
        FailureCase{"approval", "GET", "/api/approvals/a",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::approval("a"))); }, true},
        FailureCase{"decide", "POST", "/api/approvals/a/approve",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::decide("a", true, std::nullopt))); }, false},
        FailureCase{"upload", "POST", "/api/knowledge/documents",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::upload(sampleFile()))); }, true},
        FailureCase{"forwardEmail", "POST", "/api/inbox/forward",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::forwardEmail(sampleFile()))); }, true},
        FailureCase{"dorakReport", "GET", "/api/dorak/board",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::dorakReport())); }, true},
        FailureCase{"timerState", "GET", "/api/time/state",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::timerState())); }, true},
        FailureCase{"startTimer", "POST", "/api/time/entries",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::startTimer())); }, true},
        FailureCase{"stopTimer", "POST", "/api/time/entries/e/stop",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::stopTimer("e"))); }, true},
        FailureCase{"recentTimers", "GET", "/api/time/recent",
                    [] { return errorOf(QCoro::waitFor(CorvaleClient::recentTimers())); }, true}),
    [](const auto& info) { return caseName(info.param.name); });

// ---- replies ----

using Calls = WorkspaceFixture;

TEST_F(Calls, TurnReplyNeedsTextAndMayMoveTheThread) {
    server.on("POST", "/api/chat/threads/t1/turn", CannedReply::json(R"({"reply":"Done."})"));
    server.on("POST", "/api/chat/threads/t1/turn", CannedReply::json(R"({"reply":"Moved","thread":{"id":"t9"}})"));
    server.on("POST", "/api/chat/threads/t1/turn", CannedReply::json(R"({"reply":"x","thread":{"id":5}})"));
    server.on("POST", "/api/chat/threads/t1/turn", CannedReply::json(R"({"thread":{"id":"t9"}})"));
    auto turn = [] { return QCoro::waitFor(CorvaleClient::turn("t1", "q", "desktop_1")); };
    auto r = turn();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->threadId, "t1");
    EXPECT_EQ(r->text, "Done.");
    r = turn();
    EXPECT_EQ(r->threadId, "t9");
    EXPECT_EQ(r->text, "Moved");
    EXPECT_EQ(turn()->threadId, "t1");
    r = turn();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClientError::Kind::badResponse);

    server.onJson("POST", "/api/chat/threads", 200, R"({"id":7})");
    EXPECT_FALSE(QCoro::waitFor(CorvaleClient::createThread(CorvaleAgent::yvra)));
}

TEST_F(Calls, AccountRolesAndAgents) {
    server.on("GET", "/api/auth/me", CannedReply::json(R"({"email":"mari@firma.ee","name":""})"));
    server.on("GET", "/api/auth/me", CannedReply::json(R"({"email":"mari@firma.ee","name":"Mari Maasikas"})"));
    server.on("GET", "/api/auth/me", CannedReply::json(R"({"name":"Mari"})"));
    auto me = QCoro::waitFor(CorvaleClient::whoAmI());
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name, "mari@firma.ee");
    EXPECT_EQ(me->email, "mari@firma.ee");
    EXPECT_EQ(QCoro::waitFor(CorvaleClient::whoAmI())->name, "Mari Maasikas");
    EXPECT_EQ(errorOf(QCoro::waitFor(CorvaleClient::whoAmI()))->kind, ClientError::Kind::badResponse);

    struct Roles {
        const char* reply;
        bool admin;
    };
    for (const auto& c : {Roles{R"({"roles":["member","admin"],"role":"member"})", true},
                          Roles{R"({"role":"Admin"})", false}, Roles{R"({"roles":["admin",3],"role":"member"})", false},
                          Roles{R"({"roles":["admin",3],"role":"admin"})", true}, Roles{R"({"roles":"admin"})", false},
                          Roles{R"({})", false}}) {
        server.clearRoutes();
        server.onJson("POST", "/api/auth/desktop/token", 200, R"({"access_token":"tok-1"})");
        server.onJson("GET", "/api/auth/me", 200, c.reply);
        EXPECT_EQ(QCoro::waitFor(CorvaleClient::isAdministrator()), c.admin) << c.reply;
    }

    struct Agents {
        const char* reply;
        QSet<QString> ids;
    };
    for (const auto& c :
         {Agents{R"({"agents":[{"id":"dorak"},{"id":"yvra","x":1},{"id":4},{}]})", {"dorak", "yvra"}},
          Agents{R"({"agents":[{"id":"dorak"},"temsa"]})", {}}, Agents{R"({"agents":{}})", {}}, Agents{R"({})", {}}}) {
        server.clearRoutes();
        server.onJson("POST", "/api/auth/desktop/token", 200, R"({"access_token":"tok-1"})");
        server.onJson("GET", "/api/agents", 200, c.reply);
        EXPECT_EQ(QCoro::waitFor(CorvaleClient::enabledAgents()), c.ids) << c.reply;
    }
}

TEST_F(Calls, ThreadOfANotificationOffersOnlyTheLastAgentMessagesChoices) {
    const QString from = "/api/chat/threads/from-notification/" + trickyEscaped;
    server.onJson("POST", from, 200, R"({"id":"th 1","agentId":"temsa"})");
    const QString messages = "/api/chat/threads/th%201/messages?limit=20";
    server.on("GET", messages, CannedReply::json(R"({"messages":[
        {"authorType":"agent","text":"Pick one","meta":{"options":["A",{"label":"B","ref":"b"}]}}]})"));
    server.on("GET", messages, CannedReply::json(R"({"messages":[
        {"authorType":"agent","text":"Pick one","meta":{"options":["A"]}},{"authorType":"user","text":"A"}]})"));
    server.on("GET", messages, CannedReply::json(R"({"messages":[]})"));
    server.on("GET", messages, CannedReply::json(R"({"messages":[{"authorType":"agent","meta":[]}, 3]})"));
    server.on("GET", messages, CannedReply::json(R"([])"));

    auto t = QCoro::waitFor(CorvaleClient::thread(trickyId));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->threadId, "th 1");
    EXPECT_EQ(t->agentId, QString("temsa"));
    EXPECT_EQ(t->lastMessage, QString("Pick one"));
    EXPECT_EQ(t->options, (QList<ChatChoice>{{"A", std::nullopt}, {"B", "b"}}));
    EXPECT_EQ(server.requests("GET", "/api/chat/threads/th%201/messages").first().target, messages);

    t = QCoro::waitFor(CorvaleClient::thread(trickyId));
    EXPECT_EQ(t->lastMessage, QString("Pick one"));
    EXPECT_TRUE(t->options.isEmpty()) << "choices are not offered again once the user answered";

    t = QCoro::waitFor(CorvaleClient::thread(trickyId));
    EXPECT_FALSE(t->lastMessage);
    EXPECT_TRUE(t->options.isEmpty());

    t = QCoro::waitFor(CorvaleClient::thread(trickyId));
    ASSERT_TRUE(t) << "a list with a non-object counts as empty";
    EXPECT_FALSE(t->lastMessage);

    EXPECT_EQ(errorOf(QCoro::waitFor(CorvaleClient::thread(trickyId)))->kind, ClientError::Kind::badResponse);

    server.clearRequests();
    replace("POST", from, 200, R"({"agentId":"temsa"})");
    EXPECT_EQ(errorOf(QCoro::waitFor(CorvaleClient::thread(trickyId)))->kind, ClientError::Kind::badResponse);
    EXPECT_EQ(server.count("GET", "/api/chat/threads/th%201/messages"), 0);
}

TEST_F(Calls, ApprovalIdFromNotificationLinks) {
    struct Case {
        std::optional<QString> link;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"/approvals?item=approval:ap%2F7&approvalId=zz", "ap/7"},
        {"https://host/approvals?item=approval:", ""},
        {"/approvals?item=task:1&approvalId=ap9", "ap9"},
        {"/approvals?approvalId", std::nullopt},
        {"/approvals?approvalId=", ""},
        {"/approvals?other=1", std::nullopt},
        {"/approvals", std::nullopt},
        {"http://exa mple.com/?approvalId=1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaleClient::approvalId(c.link), c.id) << c.link.value_or("<none>").toStdString();
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(Calls, UploadSendsTheExactFormAndReadsTheDocument) {
    QTemporaryDir dir;
    const QByteArray bytes("\x00\x01plan\r\n", 8);
    const QString path = tempFile(dir, "Q\"1\".pdf", bytes);
    server.on("POST", "/api/knowledge/documents", CannedReply::json(R"({"id":"d1","folderId":"f 1&x"})"));
    server.on(
        "POST", "/api/knowledge/documents",
        CannedReply::json(R"({"id":"d2","name":"Plan","folder":"Sales","webViewLink":"https://docs.example/d2"})"));
    server.on("POST", "/api/knowledge/documents", CannedReply::json(R"({"id":"d3","webViewLink":"http://exa mple"})"));

    auto doc = QCoro::waitFor(CorvaleClient::upload(path));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->id, "d1");
    EXPECT_EQ(doc->name, "Q\"1\".pdf") << "the default name keeps the quote";
    EXPECT_EQ(doc->folder, "Uploads");
    EXPECT_EQ(doc->link, QUrl(server.baseUrl() + "/knowledge?folder=f%201%26x"));

    doc = QCoro::waitFor(CorvaleClient::upload(path));
    EXPECT_EQ(doc->name, "Plan");
    EXPECT_EQ(doc->folder, "Sales");
    EXPECT_EQ(doc->link, QUrl("https://docs.example/d2"));
    EXPECT_EQ(QCoro::waitFor(CorvaleClient::upload(path))->link, QUrl(server.baseUrl() + "/knowledge"));

    const auto sent = server.requests("POST", "/api/knowledge/documents");
    ASSERT_EQ(sent.size(), 3);
    const QByteArray type = sent[0].header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=onyra-")) << type.toStdString();
    const QString boundary = QString::fromLatin1(type.mid(type.indexOf('=') + 1));
    EXPECT_EQ(sent[0].body, MultipartForm::uploadBody(boundary, "Q'1'.pdf", bytes));
    EXPECT_TRUE(sent[0].body.contains("filename=\"Q'1'.pdf\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                      bytes + "\r\n--" + boundary.toLatin1() + "--\r\n"));
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_NE(sent[1].header("content-type"), type) << "every upload has its own boundary";
}

TEST_F(Calls, UnreadableFilesFailBeforeAnyRequest) {
    QTemporaryDir dir;
    for (const QString& bad : {dir.filePath("gone.pdf"), dir.path()}) {
        const auto up = QCoro::waitFor(CorvaleClient::upload(bad));
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error().kind, ClientError::Kind::api);
        EXPECT_FALSE(up.error().text.isEmpty());
        EXPECT_FALSE(QCoro::waitFor(CorvaleClient::forwardEmail(bad)));
    }
    EXPECT_TRUE(server.requests().isEmpty()) << "not even a token exchange";
}

TEST_F(Calls, ForwardedEmailDefaults) {
    QTemporaryDir dir;
    const QString path = tempFile(dir, "Invoice.March.eml", "From: a@b\r\n\r\nHi");
    server.on("POST", "/api/inbox/forward", CannedReply::json(R"({"attachments":["a.pdf",2],"duplicate":"yes"})"));
    server.on("POST", "/api/inbox/forward",
              CannedReply::json(R"({"subject":"Arve","fromName":"Mari","fromEmail":"m@f.ee","attachments":["a.pdf"],
                                    "duplicate":true})"));
    auto mail = QCoro::waitFor(CorvaleClient::forwardEmail(path));
    ASSERT_TRUE(mail);
    EXPECT_EQ(*mail, (ForwardedEmail{"Invoice.March", "", "", {}, false}));
    EXPECT_EQ(*QCoro::waitFor(CorvaleClient::forwardEmail(path)),
              (ForwardedEmail{"Arve", "Mari", "m@f.ee", {"a.pdf"}, true}));

    const auto sent = server.requests("POST", "/api/inbox/forward").first();
    const QByteArray type = sent.header("content-type");
    const QString boundary = QString::fromLatin1(type.mid(type.indexOf('=') + 1));
    EXPECT_EQ(sent.body, MultipartForm::emailBody(boundary, "Invoice.March.eml", "From: a@b\r\n\r\nHi"));
    EXPECT_FALSE(sent.body.contains("name=\"folder\""));
}

TEST_F(Calls, TimerCalls) {
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    server.onJson("GET", "/api/time/state", 200,
                  R"({"enabled":true,"server_now":"2026-03-02T09:02:00.75Z","active":{"id":"e1"},"review":[1,2]})");
    const auto state = QCoro::waitFor(CorvaleClient::timerState(&clock));
    ASSERT_TRUE(state);
    EXPECT_DOUBLE_EQ(state->clockSkew, 120.0);
    EXPECT_EQ(state->awaitingReview, 2);
    EXPECT_EQ(state->active->id, "e1");

    server.on("POST", "/api/time/entries", CannedReply::json(R"({"id":"e2","note":"Call"})"));
    server.on("POST", "/api/time/entries", CannedReply::json(R"({"id":"e3"})"));
    server.on("POST", "/api/time/entries", CannedReply::json(R"({"note":"no id"})"));
    TimeEntry like;
    like.id = "old";
    like.note = "Call";
    like.taskId = "t";
    like.projectId = "p";
    like.projectName = "Not sent";
    EXPECT_EQ(QCoro::waitFor(CorvaleClient::startTimer(like))->id, "e2");
    TimeEntry noteOnly;
    noteOnly.id = "old";
    noteOnly.note = "Only";
    EXPECT_TRUE(QCoro::waitFor(CorvaleClient::startTimer(noteOnly)));
    EXPECT_EQ(errorOf(QCoro::waitFor(CorvaleClient::startTimer()))->kind, ClientError::Kind::badResponse);

    const auto starts = server.requests("POST", "/api/time/entries");
    ASSERT_EQ(starts.size(), 3);
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QStringList ids;
    for (const auto& r : starts) {
        EXPECT_EQ(r.header("content-type"), "application/json");
        ids.append(r.json().object().value("id").toString());
        EXPECT_TRUE(uuid.match(ids.last()).hasMatch()) << ids.last().toStdString();
    }
    EXPECT_EQ(starts[0].body, R"({"id":")" + ids[0].toLatin1() + R"(","note":"Call","project_id":"p","task_id":"t"})");
    EXPECT_EQ(starts[1].body, R"({"id":")" + ids[1].toLatin1() + R"(","note":"Only"})");
    EXPECT_EQ(starts[2].body, R"({"id":")" + ids[2].toLatin1() + R"("})");
    EXPECT_NE(ids[0], ids[1]);

    server.onJson("POST", "/api/time/entries/e1/stop", 200, R"({"note":"stopped"})");
    EXPECT_EQ(errorOf(QCoro::waitFor(CorvaleClient::stopTimer("e1")))->kind, ClientError::Kind::badResponse);

    server.on("GET", "/api/time/recent",
              CannedReply::json(R"({"entries":[{"id":"r1"},{"note":"no id"},7,{"id":"r2","note":"x"}]})"));
    server.on("GET", "/api/time/recent", CannedReply::json(R"({"entries":{"id":"r1"}})"));
    const auto recent = QCoro::waitFor(CorvaleClient::recentTimers());
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 2);
    EXPECT_EQ(recent->at(0).id, "r1");
    EXPECT_EQ(recent->at(1).id, "r2");
    EXPECT_TRUE(QCoro::waitFor(CorvaleClient::recentTimers())->isEmpty());
}

TEST_F(Calls, BoardReport) {
    server.on("GET", "/api/dorak/board", CannedReply::json(R"({"boardReport":null})"));
    server.on("GET", "/api/dorak/board", CannedReply::json(R"({})"));
    server.on("GET", "/api/dorak/board",
              CannedReply::json(R"({"generatedAt":"2026-03-02T06:00:00Z","boardReport":{"healthScore":64,
                                    "healthLine":"Fine"}})"));
    server.on("GET", "/api/dorak/board",
              CannedReply::json(R"({"generatedAt":"yesterday","boardReport":{"healthScore":"64"}})"));
    auto r = QCoro::waitFor(CorvaleClient::dorakReport());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_FALSE(*QCoro::waitFor(CorvaleClient::dorakReport()));
    r = QCoro::waitFor(CorvaleClient::dorakReport());
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->healthScore, 64);
    EXPECT_EQ((*r)->generatedAt, QDateTime(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC));
    r = QCoro::waitFor(CorvaleClient::dorakReport());
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->healthScore, 0);
    EXPECT_FALSE((*r)->generatedAt);
}

} // namespace
