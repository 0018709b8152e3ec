#include "activity/ActivitySpan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray jsonString(const QString& text) {
    QByteArray out = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out = out.mid(1, out.size() - 2);
    // Readers that split at every Unicode line break would cut the record at these: escape them.
    out.replace("\xC2\x85", "\\u0085");
    out.replace("\xE2\x80\xA8", "\\u2028");
    out.replace("\xE2\x80\xA9", "\\u2029");
    return out;
}

QByteArray isoUtc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate).toLatin1(); }

std::optional<QDateTime> dateField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

QByteArray ActivitySpan::toJsonLine() const {
    QByteArray line = "{\"start\":\"" + isoUtc(start) + "\",\"end\":\"" + isoUtc(end) + "\",\"app\":" + jsonString(app);
    if (bundleID)
        line += ",\"bundleID\":" + jsonString(*bundleID);
    if (title)
        line += ",\"title\":" + jsonString(*title);
    line += '}';
    return line;
}

std::optional<ActivitySpan> ActivitySpan::fromJson(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    auto start = dateField(o, "start");
    auto end = dateField(o, "end");
    const QJsonValue app = o.value(QLatin1String("app"));
    if (!start || !end || !app.isString())
        return std::nullopt;
    ActivitySpan span{*start, *end, app.toString(), std::nullopt, std::nullopt};
    if (const QJsonValue v = o.value(QLatin1String("bundleID")); v.isString())
        span.bundleID = v.toString();
    else if (!v.isUndefined() && !v.isNull())
        return std::nullopt;
    if (const QJsonValue v = o.value(QLatin1String("title")); v.isString())
        span.title = v.toString();
    else if (!v.isUndefined() && !v.isNull())
        return std::nullopt;
    return span;
}
