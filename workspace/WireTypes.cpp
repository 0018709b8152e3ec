#include "workspace/WireTypes.h"

#include "workspace/Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace Json {

std::optional<QString> string(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmptyString(const QJsonValue& value) {
    auto s = string(value);
    if (!s || s->isEmpty())
        return std::nullopt;
    return s;
}

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps whole numbers that fit as integers; anything else arrives as a double.
    const QVariant raw = value.toVariant();
    if (raw.typeId() == QMetaType::LongLong)
        return raw.toLongLong();
    const double d = value.toDouble();
    // 2^63 is exactly representable; everything below it fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(d) || std::trunc(d) != d || d >= limit || d < -limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<bool> boolean(const QJsonValue& value) {
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QJsonObject> object(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace Json

namespace {

QString stringOr(const QJsonValue& value, const QString& fallback = {}) {
    return Json::string(value).value_or(fallback);
}

// A list only when every element is a string.
std::optional<QStringList> stringList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

// A list only when every element is an object.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        out.append(element.toObject());
    }
    return out;
}

// The first of two spellings that is present decides, even when it holds null.
std::optional<QString> eitherKey(const QJsonObject& json, const QString& first, const QString& second) {
    if (json.contains(first))
        return Json::string(json.value(first));
    return Json::string(json.value(second));
}

} // namespace

QList<ChatChoice> ChatChoice::list(const QJsonValue& value) {
    QList<ChatChoice> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isString()) {
            if (!element.toString().isEmpty())
                out.append({element.toString(), std::nullopt});
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            if (auto label = Json::nonEmptyString(object.value(QLatin1String("label"))))
                out.append({*label, Json::nonEmptyString(object.value(QLatin1String("ref")))});
        }
    }
    return out;
}

QString TimeEntry::label() const {
    QStringList parts;
    if (projectName)
        parts.append(*projectName);
    if (taskLabel)
        parts.append(*taskLabel);
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" \u00B7 "));
    if (note)
        return *note;
    return tr2("Without a project", "Projektita");
}

std::optional<QDateTime> TimeEntry::date(const QString& text) {
    static const QRegularExpression fraction(QStringLiteral("\\.\\d+"));
    // Qt's ISO reader also takes a date alone or a time without a zone, so the form is checked first.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    QString whole = text;
    whole.remove(fraction);
    if (!form.match(whole).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(whole, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

std::optional<TimeEntry> TimeEntry::fromJson(const QJsonObject& json) {
    auto id = Json::string(json.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    TimeEntry entry;
    entry.id = *id;
    entry.projectId = Json::string(json.value(QLatin1String("project_id")));
    entry.taskId = Json::string(json.value(QLatin1String("task_id")));
    entry.projectName = Json::nonEmptyString(json.value(QLatin1String("project_name")));
    entry.taskLabel = Json::nonEmptyString(json.value(QLatin1String("task_label")));
    entry.note = Json::nonEmptyString(json.value(QLatin1String("note")));
    if (auto started = Json::string(json.value(QLatin1String("started_at"))))
        entry.startedAt = date(*started);
    entry.durationSeconds = Json::integer(json.value(QLatin1String("duration_seconds")));
    return entry;
}

TimerState TimerState::fromJson(const QJsonObject& json, const QDateTime& localNow) {
    TimerState state;
    state.enabled = Json::boolean(json.value(QLatin1String("enabled"))).value_or(false);
    const QJsonValue active = json.value(QLatin1String("active"));
    if (active.isObject())
        state.active = TimeEntry::fromJson(active.toObject());
    const QJsonValue review = json.value(QLatin1String("review"));
    if (review.isArray())
        state.awaitingReview = static_cast<int>(review.toArray().size());
    if (auto text = Json::string(json.value(QLatin1String("server_now"))))
        if (auto server = TimeEntry::date(*text); server && localNow.isValid())
            state.clockSkew = static_cast<double>(localNow.msecsTo(*server)) / 1000.0;
    return state;
}

std::optional<CorvaleNotification> CorvaleNotification::fromJson(const QJsonObject& json) {
    auto id = Json::string(json.value(QLatin1String("id")));
    auto title = Json::string(json.value(QLatin1String("title")));
    if (!id || !title)
        return std::nullopt;
    CorvaleNotification n;
    n.id = *id;
    n.title = *title;
    n.agentId = eitherKey(json, QStringLiteral("agentId"), QStringLiteral("agent_id"));
    n.message = stringOr(json.value(QLatin1String("message")));
    n.tone = stringOr(json.value(QLatin1String("tone")), QStringLiteral("info"));
    n.to = Json::string(json.value(QLatin1String("to")));
    n.chatSessionId = eitherKey(json, QStringLiteral("chatSessionId"), QStringLiteral("chat_session_id"));
    return n;
}

ClientResult<CorvaleApproval> CorvaleApproval::fromJson(const QJsonObject& json, const QString& requestedId) {
    auto action = Json::string(json.value(QLatin1String("action")));
    if (!action)
        return std::unexpected(ClientError::badResponse());
    CorvaleApproval a;
    a.id = requestedId;
    a.action = *action;
    a.agent = stringOr(json.value(QLatin1String("agent")));
    a.rationale = stringOr(json.value(QLatin1String("rationale")));
    if (auto payload = Json::string(json.value(QLatin1String("payload"))); payload && !payload->trimmed().isEmpty())
        a.details = *payload;
    if (auto reversible = Json::boolean(json.value(QLatin1String("reversible"))); reversible && !*reversible)
        a.isWeighty = true;
    else
        a.isWeighty = Json::string(json.value(QLatin1String("risk"))) == QStringLiteral("high");
    a.canDecide = Json::boolean(json.value(QLatin1String("canDecide"))).value_or(false);
    return a;
}

DorakReport DorakReport::fromJson(const QJsonObject& json, std::optional<QDateTime> generatedAt) {
    DorakReport r;
    if (auto score = Json::integer(json.value(QLatin1String("healthScore")));
        score && *score >= std::numeric_limits<int>::min() && *score <= std::numeric_limits<int>::max())
        r.healthScore = static_cast<int>(*score);
    r.healthLine = stringOr(json.value(QLatin1String("healthLine")));
    r.narrative = stringOr(json.value(QLatin1String("narrative")));
    r.positives = stringList(json.value(QLatin1String("positives"))).value_or(QStringList{});
    for (const QJsonObject& o : objectList(json.value(QLatin1String("concerns"))).value_or(QList<QJsonObject>{}))
        if (auto title = Json::string(o.value(QLatin1String("title"))))
            r.concerns.append({*title, stringOr(o.value(QLatin1String("detail")))});
    for (const QJsonObject& o :
         objectList(json.value(QLatin1String("recommendedActions"))).value_or(QList<QJsonObject>{}))
        if (auto action = Json::string(o.value(QLatin1String("action"))))
            r.recommendations.append({*action, stringOr(o.value(QLatin1String("owner"))),
                                      stringOr(o.value(QLatin1String("priority"))),
                                      stringOr(o.value(QLatin1String("expectedImpact")))});
    r.generatedAt = std::move(generatedAt);
    return r;
}
