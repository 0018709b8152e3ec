#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One recorded stretch of use of one application; the record of the activity log.
struct ActivitySpan {
    QDateTime start;
    QDateTime end;
    QString app;
    std::optional<QString> bundleID;
    std::optional<QString> title;

    double duration() const { return start.msecsTo(end) / 1000.0; }

    // One log line without its line feed: compact JSON, keys in the order start, end, app,
    // bundleID, title; dates in UTC with whole seconds.
    QByteArray toJsonLine() const;
    // Keys looked up by name; nothing when a required field is missing or malformed.
    static std::optional<ActivitySpan> fromJson(QByteArrayView line);
    // The same through the general JSON reader only: slower, and what the fast reader must agree with.
    static std::optional<ActivitySpan> fromJsonDocument(QByteArrayView line);
    // Every record of a log's bytes, in order; a broken, torn or blank line costs only itself.
    static QList<ActivitySpan> readLines(QByteArrayView data);

    bool operator==(const ActivitySpan&) const = default;
};
