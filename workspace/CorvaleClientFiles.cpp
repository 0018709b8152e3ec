// Knowledge uploads, inbox forwarding, the workspace timer and the board report.
#include "workspace/CorvaleClient.h"

#include "platform/Clock.h"
#include "workspace/MultipartForm.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

ClientResult<QJsonObject> replyObject(const ClientResult<QByteArray>& reply) {
    if (!reply)
        return std::unexpected(reply.error());
    if (auto object = Json::object(*reply))
        return *object;
    return std::unexpected(ClientError::badResponse());
}

ClientResult<TimeEntry> entryReply(const ClientResult<QByteArray>& reply) {
    const auto object = replyObject(reply);
    if (!object)
        return std::unexpected(object.error());
    if (auto entry = TimeEntry::fromJson(*object))
        return *entry;
    return std::unexpected(ClientError::badResponse());
}

const QString json = QStringLiteral("application/json");

} // namespace

QCoro::Task<ClientResult<CorvaleDocument>> CorvaleClient::upload(QString localFile) {
    const auto bytes = MultipartForm::readFile(localFile);
    if (!bytes)
        co_return std::unexpected(bytes.error());
    const QString boundary = MultipartForm::newBoundary();
    const QByteArray form = MultipartForm::uploadBody(boundary, MultipartForm::fileName(localFile), *bytes);
    const auto reply = replyObject(co_await send(QStringLiteral("POST"), QStringLiteral("/api/knowledge/documents"),
                                                 form, QString::fromUtf8(MultipartForm::contentType(boundary)), 300));
    if (!reply)
        co_return std::unexpected(reply.error());

    const auto id = Json::string(reply->value(QLatin1String("id")));
    if (!id)
        co_return std::unexpected(ClientError::badResponse());
    CorvaleDocument document;
    document.id = *id;
    document.name = Json::string(reply->value(QLatin1String("name"))).value_or(QFileInfo(localFile).fileName());
    document.folder = Json::string(reply->value(QLatin1String("folder"))).value_or(QStringLiteral("Uploads"));
    if (auto link = Json::string(reply->value(QLatin1String("webViewLink")))) {
        const QUrl url(*link, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            document.link = url;
    }
    if (!document.link) {
        const auto folderId = Json::string(reply->value(QLatin1String("folderId")));
        document.link = dashboardURL(folderId ? QStringLiteral("/knowledge?folder=") +
                                                    QString::fromLatin1(QUrl::toPercentEncoding(*folderId))
                                              : QStringLiteral("/knowledge"));
    }
    co_return document;
}

QCoro::Task<ClientResult<ForwardedEmail>> CorvaleClient::forwardEmail(QString emailFile) {
    const auto bytes = MultipartForm::readFile(emailFile);
    if (!bytes)
        co_return std::unexpected(bytes.error());
    const QString boundary = MultipartForm::newBoundary();
    const QByteArray form = MultipartForm::emailBody(boundary, MultipartForm::fileName(emailFile), *bytes);
    const auto reply = replyObject(co_await send(QStringLiteral("POST"), QStringLiteral("/api/inbox/forward"), form,
                                                 QString::fromUtf8(MultipartForm::contentType(boundary)), 120));
    if (!reply)
        co_return std::unexpected(reply.error());

    ForwardedEmail email;
    // The name without its last extension, as the subject of last resort.
    email.subject =
        Json::string(reply->value(QLatin1String("subject"))).value_or(QFileInfo(emailFile).completeBaseName());
    email.fromName = Json::string(reply->value(QLatin1String("fromName"))).value_or(QString());
    email.fromEmail = Json::string(reply->value(QLatin1String("fromEmail"))).value_or(QString());
    const QJsonValue attachments = reply->value(QLatin1String("attachments"));
    if (attachments.isArray()) {
        QStringList names;
        bool allStrings = true;
        for (const QJsonValue& v : attachments.toArray()) {
            allStrings = allStrings && v.isString();
            names.append(v.toString());
        }
        if (allStrings)
            email.attachments = names;
    }
    email.duplicate = Json::boolean(reply->value(QLatin1String("duplicate"))).value_or(false);
    co_return email;
}

QCoro::Task<ClientResult<std::optional<DorakReport>>> CorvaleClient::dorakReport() {
    const auto reply =
        replyObject(co_await send(QStringLiteral("GET"), QStringLiteral("/api/dorak/board"), std::nullopt, json, 30));
    if (!reply)
        co_return std::unexpected(reply.error());
    const QJsonValue report = reply->value(QLatin1String("boardReport"));
    if (!report.isObject())
        co_return std::optional<DorakReport>{};
    std::optional<QDateTime> generatedAt;
    if (auto text = Json::string(reply->value(QLatin1String("generatedAt"))))
        generatedAt = TimeEntry::date(*text);
    co_return std::optional<DorakReport>(DorakReport::fromJson(report.toObject(), generatedAt));
}

QCoro::Task<ClientResult<TimerState>> CorvaleClient::timerState(const Clock* clock, const QObject* owner) {
    const auto reply = replyObject(
        co_await send(QStringLiteral("GET"), QStringLiteral("/api/time/state"), std::nullopt, json, 30, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    // The local clock is read when the reply arrives, not when it was asked for.
    const Clock& local = clock ? *clock : Clock::system();
    co_return TimerState::fromJson(*reply, local.now());
}

QCoro::Task<ClientResult<TimeEntry>> CorvaleClient::startTimer(std::optional<TimeEntry> like) {
    QJsonObject request{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()}};
    if (like) {
        if (like->projectId)
            request.insert(QStringLiteral("project_id"), *like->projectId);
        if (like->taskId)
            request.insert(QStringLiteral("task_id"), *like->taskId);
        if (like->note)
            request.insert(QStringLiteral("note"), *like->note);
    }
    // QJsonObject keeps its keys sorted: "id", "note", "project_id", "task_id".
    co_return entryReply(co_await send(QStringLiteral("POST"), QStringLiteral("/api/time/entries"),
                                       QJsonDocument(request).toJson(QJsonDocument::Compact), json, 30));
}

QCoro::Task<ClientResult<TimeEntry>> CorvaleClient::stopTimer(QString entryId) {
    const QString path = QStringLiteral("/api/time/entries/") + escapeSegment(entryId) + QStringLiteral("/stop");
    co_return entryReply(co_await send(QStringLiteral("POST"), path, std::nullopt, json, 30));
}

QCoro::Task<ClientResult<QList<TimeEntry>>> CorvaleClient::recentTimers(const QObject* owner) {
    const auto reply = replyObject(
        co_await send(QStringLiteral("GET"), QStringLiteral("/api/time/recent"), std::nullopt, json, 30, owner));
    if (!reply)
        co_return std::unexpected(reply.error());
    QList<TimeEntry> entries;
    const QJsonValue list = reply->value(QLatin1String("entries"));
    if (list.isArray())
        for (const QJsonValue& element : list.toArray())
            if (element.isObject())
                if (auto entry = TimeEntry::fromJson(element.toObject()))
                    entries.append(*entry);
    co_return entries;
}
