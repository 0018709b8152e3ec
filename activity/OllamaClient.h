#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>

// The one link to the local model server (Ollama): stateless calls, no credentials, no retries.
namespace OllamaClient {

struct ChatMessage {
    QString role;
    QString text;
};

struct ClientError {
    // `transfer` carries a failure of the transfer itself (time-out, TLS, ...) with Qt's own text.
    enum class Kind { unreachable, api, noModels, badResponse, transfer };

    Kind kind = Kind::badResponse;
    QUrl url;     // unreachable: the configured base address
    QString text; // api: the server's message or "HTTP <status>"; transfer: Qt's text
    QNetworkReply::NetworkError network = QNetworkReply::NoError;

    static ClientError unreachable(QUrl url) { return {Kind::unreachable, std::move(url), {}}; }
    static ClientError api(QString text) { return {Kind::api, {}, std::move(text)}; }
    static ClientError noModels() { return {Kind::noModels, {}, {}}; }
    static ClientError badResponse() { return {Kind::badResponse, {}, {}}; }
    static ClientError transfer(QNetworkReply::NetworkError error, QString text) {
        return {Kind::transfer, {}, std::move(text), error};
    }

    bool isTimeout() const {
        return kind == Kind::transfer &&
               (network == QNetworkReply::TimeoutError || network == QNetworkReply::OperationCanceledError);
    }
    // In the language in effect when read.
    QString description() const;
};

template <typename T> using Result = std::expected<T, ClientError>;

// The base address in use: the "ollamaURL" setting when it is an http or https address, else the default.
QUrl baseURL();

// When `owner` is destroyed the request is aborted and the call ends.
QCoro::Task<Result<QStringList>> models(const QObject* owner = nullptr);
QCoro::Task<Result<QString>> resolveModel(QString preferred);
// Streams when `onText` is given; it receives the whole answer so far after every piece.
QCoro::Task<Result<QString>> chat(QString model, QString system, QList<ChatMessage> messages,
                                  std::optional<QJsonObject> schema, double timeoutSeconds,
                                  std::function<void(const QString&)> onText = {});

// The request body of a chat call (compact, sorted keys).
QByteArray chatBody(const QString& model, const QString& system, const QList<ChatMessage>& messages,
                    const std::optional<QJsonObject>& schema, bool stream);
ClientError apiError(const QByteArray& body, int status);

} // namespace OllamaClient
