#include "TestHelpers.h"

#include "activity/OllamaClient.h"
#include "support/FakeServer.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using OllamaClient::ClientError;

namespace {

class OllamaClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetActivityState();
        Settings::setValue(SettingsKey::ollamaURL, server.baseUrl());
    }
    FakeServer server;
};

// A port nothing listens on.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TEST_F(OllamaClientTest, ModelListKeepsChatModelsInServerOrder) {
    server.onJson("GET", "/api/tags", 200,
                  R"({"models":[{"name":"a"},{"name":"b","capabilities":["embedding"]},)"
                  R"({"name":"c","capabilities":["completion","tools"]},{"capabilities":["completion"]},)"
                  R"({"name":"d","capabilities":[1,"x"]}]})");
    auto result = QCoro::waitFor(OllamaClient::models());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QStringList({"a", "c", "d"}));
}

struct TagsFailure {
    const char* name;
    int status;
    QByteArray body;
    ClientError::Kind kind;
    const char* description;
};

void PrintTo(const TagsFailure& c, std::ostream* os) { *os << c.name; }

class OllamaTagsFailure : public OllamaClientTest, public ::testing::WithParamInterface<TagsFailure> {};

TEST_P(OllamaTagsFailure, IsMapped) {
    const auto& c = GetParam();
    server.on("GET", "/api/tags", {c.status, c.body, "application/json"});
    auto result = QCoro::waitFor(OllamaClient::models());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().description(), QString::fromUtf8(c.description));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OllamaTagsFailure,
    ::testing::Values(TagsFailure{"ErrorWithStatus200IsBadResponse", 200, R"({"error":"boom"})",
                                  ClientError::Kind::badResponse, "Unexpected response from Ollama"},
                      TagsFailure{"ErrorWithStatus500IsTheServersText", 500, R"({"error":"boom"})",
                                  ClientError::Kind::api, "Ollama: boom"},
                      TagsFailure{"NonJson404IsTheStatus", 404, "404 page not found", ClientError::Kind::api,
                                  "Ollama: HTTP 404"},
                      TagsFailure{"ModelsNotAList", 200, R"({"models":{}})", ClientError::Kind::badResponse,
                                  "Unexpected response from Ollama"},
                      TagsFailure{"EntryNotAnObject", 200, R"({"models":[{"name":"a"},3]})",
                                  ClientError::Kind::badResponse, "Unexpected response from Ollama"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OllamaClientTest, AStoppedServerIsUnreachableAndSaysWhere) {
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    Settings::setValue(SettingsKey::ollamaURL, base);
    auto result = QCoro::waitFor(OllamaClient::resolveModel(QString()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ClientError::Kind::unreachable);
    EXPECT_EQ(result.error().description(),
              QStringLiteral("Can't reach Ollama at ") + base + QStringLiteral(". Is it running? (ollama serve)"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(result.error().description(),
              QStringLiteral("Ollama ei vasta aadressil ") + base + QStringLiteral(". Kas see töötab? (ollama serve)"));
}

TEST_F(OllamaClientTest, ADroppedConnectionIsUnreachable) {
    CannedReply drop;
    drop.drop = true;
    server.on("GET", "/api/tags", drop);
    auto result = QCoro::waitFor(OllamaClient::models());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ClientError::Kind::unreachable);
}

TEST_F(OllamaClientTest, ModelResolution) {
    auto named = QCoro::waitFor(OllamaClient::resolveModel(QStringLiteral("  llama3.2\n")));
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, QStringLiteral("llama3.2"));
    EXPECT_TRUE(server.requests().isEmpty());

    server.onJson("GET", "/api/tags", 200, R"({"models":[]})");
    auto none = QCoro::waitFor(OllamaClient::resolveModel(QString()));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ClientError::Kind::noModels);
    EXPECT_EQ(none.error().description(),
              QStringLiteral("Ollama has no chat models installed. Try: ollama pull llama3.2"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(none.error().description(),
              QStringLiteral("Ollamas pole ühtki vestlusmudelit. Proovi: ollama pull llama3.2"));

    server.clearRoutes();
    server.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"qwen3"},{"name":"llama3.2"}]})");
    auto first = QCoro::waitFor(OllamaClient::resolveModel(QString()));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, QStringLiteral("qwen3"));
}

TEST_F(OllamaClientTest, EndpointsFollowABaseAddressWithAPath) {
    Settings::setValue(SettingsKey::ollamaURL, server.baseUrl() + QStringLiteral("/ollama"));
    server.onJson("GET", "/ollama/api/tags", 200, R"({"models":[]})");
    ASSERT_TRUE(QCoro::waitFor(OllamaClient::models()));
    EXPECT_EQ(server.count("GET", "/ollama/api/tags"), 1);
}

TEST_F(OllamaClientTest, OnlyHttpAndHttpsBaseAddressesAreUsed) {
    for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/", "javascript:alert(1)"}) {
        Settings::setValue(SettingsKey::ollamaURL, QString::fromLatin1(bad));
        EXPECT_EQ(OllamaClient::baseURL(), QUrl(QStringLiteral("http://localhost:11434"))) << bad;
    }
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral("https://models.example:8443/x"));
    EXPECT_EQ(OllamaClient::baseURL(), QUrl(QStringLiteral("https://models.example:8443/x")));
}

TEST_F(OllamaClientTest, WholeChatSendsTheExactBodyAndReturnsTheContentUntrimmed) {
    server.onJson("POST", "/api/chat", 200, R"({"message":{"role":"assistant","content":"  Hi there \n"}})");
    auto result = QCoro::waitFor(OllamaClient::chat(QStringLiteral("m1"), QString(),
                                                    {{QStringLiteral("user"), QStringLiteral("hello \"you\"")}},
                                                    std::nullopt, 600));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QStringLiteral("  Hi there \n"));
    const auto request = server.requests("POST", "/api/chat").value(0);
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.body, QByteArray(R"({"messages":[{"content":"","role":"system"},)"
                                       R"({"content":"hello \"you\"","role":"user"}],"model":"m1",)"
                                       R"("stream":false,"think":false})"));

    const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}};
    ASSERT_TRUE(QCoro::waitFor(OllamaClient::chat(QStringLiteral("m1"), QStringLiteral("sys"), {}, schema, 600)));
    EXPECT_TRUE(server.requests("POST", "/api/chat").value(1).body.startsWith(R"({"format":{"type":"object"},)"));
}

TEST_F(OllamaClientTest, WholeChatFailures) {
    server.on("POST", "/api/chat", CannedReply::json(R"({"message":{"content":""}})"));
    server.on("POST", "/api/chat", CannedReply::json("not json"));
    server.on("POST", "/api/chat", CannedReply::json(404, R"({"error":"model 'x' not found"})"));
    auto call = [] {
        return QCoro::waitFor(OllamaClient::chat(QStringLiteral("x"), QString(), {}, std::nullopt, 600));
    };
    EXPECT_EQ(call().error().kind, ClientError::Kind::badResponse);
    EXPECT_EQ(call().error().kind, ClientError::Kind::badResponse);
    auto notFound = call();
    EXPECT_EQ(notFound.error().description(), QStringLiteral("Ollama: model 'x' not found"));
}

TEST_F(OllamaClientTest, ASilentServerTimesOutAsATransferFailure) {
    CannedReply hang;
    hang.hang = true;
    server.on("POST", "/api/chat", hang);
    auto result = QCoro::waitFor(OllamaClient::chat(QStringLiteral("m"), QString(), {}, std::nullopt, 0.3));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ClientError::Kind::transfer);
    EXPECT_TRUE(result.error().isTimeout());
    EXPECT_EQ(result.error().description(), QStringLiteral("The request timed out."));
}

struct StreamCase {
    const char* name;
    int status;
    QByteArray body;
    std::optional<QString> answer;
    QStringList seen;
    ClientError::Kind kind = ClientError::Kind::badResponse;
    const char* description = "";
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class OllamaStream : public OllamaClientTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(OllamaStream, Reads) {
    const auto& c = GetParam();
    server.onStream("POST", "/api/chat", c.status, "application/x-ndjson");
    // Sent in small pieces, so lines arrive split across reads.
    QObject::connect(&server, &FakeServer::streamOpened, &server, [body = c.body](FakeStream* stream) {
        for (qsizetype i = 0; i < body.size(); i += 7)
            stream->send(body.mid(i, 7));
        stream->close();
    });
    QStringList seen;
    auto result = QCoro::waitFor(OllamaClient::chat(QStringLiteral("m"), QStringLiteral("s"), {}, std::nullopt, 600,
                                                    [&](const QString& text) { seen << text; }));
    EXPECT_EQ(seen, c.seen);
    EXPECT_TRUE(server.requests("POST", "/api/chat").value(0).body.contains(R"("stream":true)"));
    if (c.answer) {
        ASSERT_TRUE(result) << result.error().description().toStdString();
        EXPECT_EQ(*result, *c.answer);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().description(), QString::fromUtf8(c.description));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OllamaStream,
    ::testing::Values(StreamCase{"PiecesGrowTheAnswerAndDoneEndsIt",
                                 200,
                                 "{\"message\":{\"content\":\"He\"}}\nnot json\n{\"message\":{\"content\":\"llo\"}}\n"
                                 "{\"done\":true}\n{\"message\":{\"content\":\"XX\"}}\n",
                                 QStringLiteral("Hello"),
                                 {"He", "Hello"}},
                      StreamCase{"EndWithoutDoneKeepsTheContent",
                                 200,
                                 "{\"message\":{\"content\":\"Par\"}}\n{\"message\":{\"content\":\"tial\"}}",
                                 QStringLiteral("Partial"),
                                 {"Par", "Partial"}},
                      StreamCase{"EndWithoutContentIsBadResponse",
                                 200,
                                 "{\"done\":true}\n",
                                 std::nullopt,
                                 {},
                                 ClientError::Kind::badResponse,
                                 "Unexpected response from Ollama"},
                      StreamCase{"ErrorAfterContentDropsTheAnswer",
                                 200,
                                 "{\"message\":{\"content\":\"He\"}}\n{\"error\":\"out of memory\"}\n",
                                 std::nullopt,
                                 {"He"},
                                 ClientError::Kind::api,
                                 "Ollama: out of memory"},
                      StreamCase{"FailingStatusReadsTheWholeBody",
                                 404,
                                 "no such model",
                                 std::nullopt,
                                 {},
                                 ClientError::Kind::api,
                                 "Ollama: HTTP 404"},
                      StreamCase{"FailingStatusWithJsonError",
                                 500,
                                 "{\"error\":\"llama runner crashed\"}",
                                 std::nullopt,
                                 {},
                                 ClientError::Kind::api,
                                 "Ollama: llama runner crashed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A hang-up cuts the answer short: the call fails rather than pass a part off as the whole.
TEST_F(OllamaClientTest, AStreamHungUpMidwayFails) {
    server.onStream("POST", "/api/chat", 200, "application/x-ndjson");
    QObject::connect(&server, &FakeServer::streamOpened, &server, [](FakeStream* stream) {
        stream->send("{\"message\":{\"content\":\"Half\"}}\n{\"message\":{\"con");
        QTimer::singleShot(50, stream, [stream] { stream->abort(); });
    });
    QStringList seen;
    auto result = QCoro::waitFor(OllamaClient::chat(QStringLiteral("m"), QString(), {}, std::nullopt, 600,
                                                    [&](const QString& text) { seen << text; }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("Half")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ClientError::Kind::transfer);
    EXPECT_EQ(result.error().description(), QStringLiteral("The connection to Ollama was lost."));
}

// The server's real framing: a chunked body, here cut off inside a chunk.
TEST_F(OllamaClientTest, AHangUpInsideAChunkFailsTheCall) {
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral("http://127.0.0.1:%1").arg(tcp.serverPort()));
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&tcp] {
        QTcpSocket* socket = tcp.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            const QByteArray line = "{\"message\":{\"content\":\"Half\"}}\n";
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n\r\n" +
                QByteArray::number(line.size(), 16) + "\r\n" + line + "\r\n" + "40\r\n{\"message\":{\"con");
            socket->flush();
            QTimer::singleShot(50, socket, [socket] { socket->abort(); });
        });
    });
    QStringList seen;
    auto result = QCoro::waitFor(OllamaClient::chat(QStringLiteral("m"), QString(), {}, std::nullopt, 600,
                                                    [&](const QString& text) { seen << text; }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("Half")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ClientError::Kind::transfer);
    EXPECT_EQ(result.error().description(), QStringLiteral("The connection to Ollama was lost."));
}

} // namespace
