// Chat threads and turns, notifications, approvals and the connected account.
#include "workspace/CorvaleClient.h"

#include "workspace/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// QJsonObject keeps its keys sorted, so compact output is the sorted-key body the workspace expects.
QByteArray body(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

ClientResult<QJsonObject> replyObject(const ClientResult<QByteArray>& reply) {
    if (!reply)
        return std::unexpected(reply.error());
    if (auto object = Json::object(*reply))
        return *object;
    return std::unexpected(ClientError::badResponse());
}

// A list whose every element is an object, else nothing.
std::optional<QJsonArray> objectArray(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

// One query item as written in a link: its name and, when it has an "=", its decoded value.
struct QueryItem {
    QString name;
    std::optional<QString> value;
};

QList<QueryItem> queryItems(const QUrl& url) {
    QList<QueryItem> items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        QueryItem item;
        item.name = QUrl::fromPercentEncoding(part.left(eq < 0 ? part.size() : eq).toUtf8());
        if (eq >= 0)
            item.value = QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8());
        items.append(std::move(item));
    }
    return items;
}

} // namespace

QCoro::Task<ClientResult<QString>> CorvaleClient::createThread(CorvaleAgent agent, const QObject* owner) {
    const QJsonObject participant{{QStringLiteral("type"), QStringLiteral("agent")},
                                  {QStringLiteral("ref"), CorvaleAgents::rawValue(agent)}};
    const QJsonObject request{{QStringLiteral("kind"), QStringLiteral("agent")},
                              {QStringLiteral("participants"), QJsonArray{participant}},
                              {QStringLiteral("title"), QString::fromLatin1(AppIdentity::displayName)}};
    const auto reply = replyObject(co_await send(QStringLiteral("POST"), QStringLiteral("/api/chat/threads"),
                                                 body(request), QStringLiteral("application/json"), 30, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto id = Json::string(reply->value(QLatin1String("id")));
    if (!id)
        co_return std::unexpected(ClientError::badResponse());
    co_return *id;
}

QCoro::Task<ClientResult<CorvaleReply>> CorvaleClient::turn(QString threadId, QString message, QString turnId,
                                                            QStringList attachments, std::optional<QString> choiceRef,
                                                            const QObject* owner) {
    QJsonObject request{{QStringLiteral("message"), message}, {QStringLiteral("turnId"), turnId}};
    if (!attachments.isEmpty())
        request.insert(QStringLiteral("attachmentIds"), QJsonArray::fromStringList(attachments));
    if (choiceRef)
        request.insert(QStringLiteral("choiceRef"), *choiceRef);
    const QString path = QStringLiteral("/api/chat/threads/") + escapeSegment(threadId) + QStringLiteral("/turn");
    const auto reply = replyObject(
        co_await send(QStringLiteral("POST"), path, body(request), QStringLiteral("application/json"), 300, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto text = Json::string(reply->value(QLatin1String("reply")));
    if (!text)
        co_return std::unexpected(ClientError::badResponse());
    const QJsonValue thread = reply->value(QLatin1String("thread"));
    const auto usedThread =
        thread.isObject() ? Json::string(thread.toObject().value(QLatin1String("id"))) : std::nullopt;
    co_return CorvaleReply{usedThread.value_or(threadId), *text};
}

QCoro::Task<ClientResult<CorvaleAccount>> CorvaleClient::whoAmI() {
    const auto reply = replyObject(co_await send(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), std::nullopt,
                                                 QStringLiteral("application/json"), 30));
    if (!reply)
        co_return std::unexpected(reply.error());
    const auto email = Json::string(reply->value(QLatin1String("email")));
    if (!email)
        co_return std::unexpected(ClientError::badResponse());
    const auto name = Json::nonEmptyString(reply->value(QLatin1String("name")));
    co_return CorvaleAccount{name.value_or(*email), *email};
}

QCoro::Task<ClientResult<bool>> CorvaleClient::isAdministrator(const QObject* owner) {
    const auto reply = replyObject(co_await send(QStringLiteral("GET"), QStringLiteral("/api/auth/me"), std::nullopt,
                                                 QStringLiteral("application/json"), 30, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    QStringList roles;
    const QJsonValue list = reply->value(QLatin1String("roles"));
    if (list.isArray()) {
        const QJsonArray array = list.toArray();
        // A list with anything but strings counts as no list.
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); }))
            for (const QJsonValue& v : array)
                roles.append(v.toString());
    }
    roles.append(Json::string(reply->value(QLatin1String("role"))).value_or(QString()));
    co_return roles.contains(QStringLiteral("admin"));
}

QCoro::Task<ClientResult<QSet<QString>>> CorvaleClient::enabledAgents(const QObject* owner) {
    const auto reply = replyObject(co_await send(QStringLiteral("GET"), QStringLiteral("/api/agents"), std::nullopt,
                                                 QStringLiteral("application/json"), 30, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    QSet<QString> ids;
    for (const QJsonValue& agent : objectArray(reply->value(QLatin1String("agents"))).value_or(QJsonArray{}))
        if (auto id = Json::string(agent.toObject().value(QLatin1String("id"))))
            ids.insert(*id);
    co_return ids;
}

QCoro::Task<> CorvaleClient::markRead(QString notificationId, const QObject* owner) {
    const QString path =
        QStringLiteral("/api/notifications/") + escapeSegment(notificationId) + QStringLiteral("/read");
    (void)co_await send(QStringLiteral("POST"), path, std::nullopt, QStringLiteral("application/json"), 30, owner);
}

QCoro::Task<ClientResult<NotificationThread>> CorvaleClient::thread(QString notificationId) {
    const auto opened = replyObject(co_await send(
        QStringLiteral("POST"), QStringLiteral("/api/chat/threads/from-notification/") + escapeSegment(notificationId),
        std::nullopt, QStringLiteral("application/json"), 30));
    if (!opened)
        co_return std::unexpected(opened.error());
    const auto threadId = Json::string(opened->value(QLatin1String("id")));
    if (!threadId)
        co_return std::unexpected(ClientError::badResponse());

    NotificationThread thread;
    thread.threadId = *threadId;
    thread.agentId = Json::string(opened->value(QLatin1String("agentId")));

    const QString path =
        QStringLiteral("/api/chat/threads/") + escapeSegment(*threadId) + QStringLiteral("/messages?limit=20");
    const auto listed =
        replyObject(co_await send(QStringLiteral("GET"), path, std::nullopt, QStringLiteral("application/json"), 30));
    if (!listed)
        co_return std::unexpected(listed.error());
    const QJsonArray messages = objectArray(listed->value(QLatin1String("messages"))).value_or(QJsonArray{});
    auto isAgent = [](const QJsonObject& m) { return m.value(QLatin1String("authorType")) == QStringLiteral("agent"); };
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (!isAgent(message))
            continue;
        thread.lastMessage = Json::string(message.value(QLatin1String("text")));
        // Choices offered earlier are not offered again once another message follows them.
        if (i == messages.size() - 1) {
            const QJsonValue meta = message.value(QLatin1String("meta"));
            if (meta.isObject())
                thread.options = ChatChoice::list(meta.toObject().value(QLatin1String("options")));
        }
        break;
    }
    co_return thread;
}

QCoro::Task<ClientResult<CorvaleApproval>> CorvaleClient::approval(QString id) {
    const auto reply =
        replyObject(co_await send(QStringLiteral("GET"), QStringLiteral("/api/approvals/") + escapeSegment(id),
                                  std::nullopt, QStringLiteral("application/json"), 30));
    if (!reply)
        co_return std::unexpected(reply.error());
    co_return CorvaleApproval::fromJson(*reply, id);
}

QCoro::Task<ClientResult<void>> CorvaleClient::decide(QString id, bool approve, std::optional<QString> comment) {
    QJsonObject request;
    if (comment && !comment->isEmpty())
        request.insert(QStringLiteral("decisionNote"), *comment);
    const QString path = QStringLiteral("/api/approvals/") + escapeSegment(id) +
                         (approve ? QStringLiteral("/approve") : QStringLiteral("/reject"));
    const auto reply =
        co_await send(QStringLiteral("POST"), path, body(request), QStringLiteral("application/json"), 120);
    if (!reply)
        co_return std::unexpected(reply.error());
    co_return ClientResult<void>{};
}

std::optional<QString> CorvaleClient::approvalId(const std::optional<QString>& link) {
    if (!link)
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery() || url.query().isEmpty())
        return std::nullopt;
    const QList<QueryItem> items = queryItems(url);
    const QString prefix = QStringLiteral("approval:");
    for (const QueryItem& item : items) {
        if (item.name != u"item")
            continue;
        if (item.value && item.value->startsWith(prefix))
            return item.value->mid(prefix.size());
        break;
    }
    for (const QueryItem& item : items)
        if (item.name == u"approvalId")
            return item.value;
    return std::nullopt;
}
