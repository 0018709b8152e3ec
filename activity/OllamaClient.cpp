#include "activity/OllamaClient.h"

#include "platform/Network.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace OllamaClient {

QString ClientError::description() const {
    switch (kind) {
    case Kind::unreachable: {
        const QString address = url.toString(QUrl::FullyEncoded);
        return tr2(QStringLiteral("Can't reach Ollama at ") + address +
                       QStringLiteral(". Is it running? (ollama serve)"),
                   QStringLiteral("Ollama ei vasta aadressil ") + address +
                       QStringLiteral(". Kas see töötab? (ollama serve)"));
    }
    case Kind::api:
        return QStringLiteral("Ollama: ") + text;
    case Kind::noModels:
        return tr2("Ollama has no chat models installed. Try: ollama pull llama3.2",
                   "Ollamas pole ühtki vestlusmudelit. Proovi: ollama pull llama3.2");
    case Kind::badResponse:
        return tr2("Unexpected response from Ollama", "Ollama vastas ootamatult");
    case Kind::transfer:
        return text;
    }
    return {};
}

QUrl baseURL() {
    const QUrl url = Settings::ollamaURL();
    const QString scheme = url.scheme().toLower();
    // Anything else (file:, ftp:, ...) would let a setting read local files or reach odd services.
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return QUrl(QString::fromUtf8(Settings::defaultOllamaURL));
    return url;
}

namespace {

using Reply = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

void dispose(QNetworkReply* reply) {
    if (!reply)
        return;
    reply->disconnect();
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QUrl endpoint(const QString& component) {
    QUrl url = baseURL();
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + component);
    return url;
}

bool isUnreachable(QNetworkReply::NetworkError e) {
    return e == QNetworkReply::ConnectionRefusedError || e == QNetworkReply::HostNotFoundError ||
           e == QNetworkReply::RemoteHostClosedError;
}

// Transfer failures come first; then the HTTP status; a reply that is no HTTP response counts as success.
std::optional<ClientError> failureOf(QNetworkReply& reply, const QByteArray& body) {
    const QVariant statusAttr = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    const bool transportLevel = error != QNetworkReply::NoError && int(error) < 200;
    if (isUnreachable(error))
        return ClientError::unreachable(baseURL());
    // Nothing here cancels a request: a cancelled one ran into its transfer time-out.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return ClientError::transfer(QNetworkReply::TimeoutError, tr2("The request timed out.", "Päring aegus."));
    if (transportLevel || (error != QNetworkReply::NoError && !statusAttr.isValid()))
        return ClientError::transfer(error, reply.errorString());
    if (statusAttr.isValid()) {
        const int status = statusAttr.toInt();
        if (status < 200 || status > 299)
            return apiError(body, status);
    }
    if (error != QNetworkReply::NoError)
        return ClientError::transfer(error, reply.errorString());
    return std::nullopt;
}

// A plain wrapper: GCC 12 cannot co_await std::expected<QByteArray, ...> (its operator== recurses).
struct Body {
    QByteArray data;
};

QCoro::Task<Result<Body>> send(QNetworkRequest request, QByteArray method, QByteArray body,
                               const QObject* owner = nullptr) {
    Reply reply(method == "POST" ? sharedNetwork().post(request, body) : sharedNetwork().get(request), dispose);
    abortWithOwner(reply.get(), owner);
    co_await reply.get();
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    if (auto failure = failureOf(*reply, data))
        co_return std::unexpected(*failure);
    co_return Body{data};
}

std::optional<QString> messageContent(const QJsonObject& o) {
    const QJsonValue message = o.value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isString() || content.toString().isEmpty())
        return std::nullopt;
    return content.toString();
}

// Resumes once the reply has bytes to read or has finished.
struct ReadyOrFinished {
    QNetworkReply* reply;
    std::shared_ptr<QMetaObject::Connection[]> connections = std::make_shared<QMetaObject::Connection[]>(2);

    bool await_ready() const { return reply->bytesAvailable() > 0 || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto resume = [connections = connections, handle] {
            QObject::disconnect(connections[0]);
            QObject::disconnect(connections[1]);
            handle.resume();
        };
        connections[0] = QObject::connect(reply, &QNetworkReply::readyRead, reply, resume, Qt::SingleShotConnection);
        connections[1] = QObject::connect(reply, &QNetworkReply::finished, reply, resume, Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

QNetworkRequest chatRequest(double timeoutSeconds) {
    QNetworkRequest request(endpoint(QStringLiteral("api/chat")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(std::max(1, int(timeoutSeconds * 1000)));
    return request;
}

} // namespace

ClientError apiError(const QByteArray& body, int status) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue error = doc.object().value(QLatin1String("error"));
        if (error.isString())
            return ClientError::api(error.toString());
    }
    return ClientError::api(QStringLiteral("HTTP ") + QString::number(status));
}

QCoro::Task<Result<QStringList>> models(const QObject* owner) {
    QNetworkRequest request(endpoint(QStringLiteral("api/tags")));
    request.setTransferTimeout(5000);
    auto body = co_await send(request, "GET", {}, owner);
    if (!body)
        co_return std::unexpected(body.error());
    const QJsonDocument doc = QJsonDocument::fromJson(body->data);
    if (!doc.isObject())
        co_return std::unexpected(ClientError::badResponse());
    const QJsonValue list = doc.object().value(QLatin1String("models"));
    if (!list.isArray())
        co_return std::unexpected(ClientError::badResponse());
    const QJsonArray entries = list.toArray();
    for (const QJsonValue& entry : entries)
        if (!entry.isObject())
            co_return std::unexpected(ClientError::badResponse());
    QStringList names;
    for (const QJsonValue& entry : entries) {
        const QJsonObject o = entry.toObject();
        const QJsonValue name = o.value(QLatin1String("name"));
        if (!name.isString())
            continue;
        const QJsonValue caps = o.value(QLatin1String("capabilities"));
        bool keep = true;
        if (caps.isArray()) {
            const QJsonArray array = caps.toArray();
            const bool allStrings =
                std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
            if (allStrings)
                keep = array.contains(QStringLiteral("completion"));
        }
        if (keep)
            names.append(name.toString());
    }
    co_return names;
}

QCoro::Task<Result<QString>> resolveModel(QString preferred) {
    const QString name = preferred.trimmed();
    if (!name.isEmpty())
        co_return name;
    auto list = co_await models();
    if (!list)
        co_return std::unexpected(list.error());
    if (list->isEmpty())
        co_return std::unexpected(ClientError::noModels());
    co_return list->first();
}

QByteArray chatBody(const QString& model, const QString& system, const QList<ChatMessage>& messages,
                    const std::optional<QJsonObject>& schema, bool stream) {
    QJsonArray list;
    list.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}});
    for (const ChatMessage& m : messages)
        list.append(QJsonObject{{QStringLiteral("role"), m.role}, {QStringLiteral("content"), m.text}});
    // QJsonObject keeps its keys sorted, which is the order the server is sent.
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("messages"), list},
                     {QStringLiteral("stream"), stream},
                     {QStringLiteral("think"), false}};
    if (schema)
        body.insert(QStringLiteral("format"), *schema);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<Result<QString>> chat(QString model, QString system, QList<ChatMessage> messages,
                                  std::optional<QJsonObject> schema, double timeoutSeconds,
                                  std::function<void(const QString&)> onText) {
    const bool stream = static_cast<bool>(onText);
    const QByteArray body = chatBody(model, system, messages, schema, stream);
    QNetworkRequest request = chatRequest(timeoutSeconds);

    if (!stream) {
        auto reply = co_await send(request, "POST", body);
        if (!reply)
            co_return std::unexpected(reply.error());
        const QJsonDocument doc = QJsonDocument::fromJson(reply->data);
        if (!doc.isObject())
            co_return std::unexpected(ClientError::badResponse());
        auto content = messageContent(doc.object());
        if (!content)
            co_return std::unexpected(ClientError::badResponse());
        co_return *content;
    }

    Reply reply(sharedNetwork().post(request, body), dispose);
    QPointer<QNetworkReply> guard(reply.get());
    QByteArray pending;
    QString answer;
    bool statusChecked = false;
    bool done = false;
    for (;;) {
        // g++ 12 destroys a braced temporary awaiter in `co_await T{...};` twice when the coroutine
        // suspends (here: the shared count of the connections); a named awaiter is destroyed once.
        ReadyOrFinished ready{reply.get()};
        co_await ready;
        if (!guard)
            co_return std::unexpected(ClientError::badResponse());
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusChecked && (statusAttr.isValid() || reply->isFinished())) {
            statusChecked = true;
            const int status = statusAttr.toInt();
            if (statusAttr.isValid() && (status < 200 || status > 299)) {
                if (!reply->isFinished())
                    co_await reply.get();
                const QByteArray all = reply->readAll();
                co_return std::unexpected(apiError(all, status));
            }
        }
        pending += reply->readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject())
                continue;
            const QJsonObject o = doc.object();
            if (const QJsonValue error = o.value(QLatin1String("error")); error.isString())
                co_return std::unexpected(ClientError::api(error.toString()));
            if (auto piece = messageContent(o)) {
                answer += *piece;
                onText(answer);
                if (!guard)
                    co_return std::unexpected(ClientError::badResponse());
            }
            if (o.value(QLatin1String("done")) == QJsonValue(true)) {
                done = true;
                break;
            }
        }
        if (done)
            break;
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            // Every line the server writes ends in a line feed; a last piece without one still counts
            // when it is whole, and tells of a hang-up when it is not.
            bool torn = false;
            if (!pending.trimmed().isEmpty()) {
                if (QJsonDocument::fromJson(pending).isObject()) {
                    pending += '\n';
                    continue;
                }
                torn = true;
            }
            // A hang-up fails the call, also after some content: the answer would be cut short. Qt reports a
            // connection lost inside a chunked body only at times, so the torn line counts as well.
            const QNetworkReply::NetworkError error = reply->error();
            const bool timedOut =
                error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
            const bool opened = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (opened && !timedOut && (torn || error == QNetworkReply::RemoteHostClosedError))
                co_return std::unexpected(
                    ClientError::transfer(QNetworkReply::RemoteHostClosedError,
                                          tr2("The connection to Ollama was lost.", "Ühendus Ollamaga katkes.")));
            if (auto failure = failureOf(*reply, {}))
                co_return std::unexpected(*failure);
            break;
        }
    }
    if (answer.isEmpty())
        co_return std::unexpected(ClientError::badResponse());
    co_return answer;
}

} // namespace OllamaClient
