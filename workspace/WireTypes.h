#pragma once

// The records that carry the workspace's data through the program. Each is read once from the
// workspace's JSON, key by key, with a default for every optional field, and never changed after.

#include "workspace/ClientError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Strict readers of untyped JSON values: a value counts only when it has the JSON type asked for.
namespace Json {
std::optional<QString> string(const QJsonValue& value);
std::optional<QString> nonEmptyString(const QJsonValue& value);
// A JSON number with a whole value that fits.
std::optional<qint64> integer(const QJsonValue& value);
std::optional<bool> boolean(const QJsonValue& value);
// The top-level object of a reply, or nothing when the bytes are not one.
std::optional<QJsonObject> object(const QByteArray& bytes);
} // namespace Json

// A choice an agent offers with an answer; its ref is sent back when it is picked.
struct ChatChoice {
    QString label;              // never empty
    std::optional<QString> ref; // never empty

    bool operator==(const ChatChoice&) const = default;

    // From any JSON value: strings and objects with a "label"; everything else is skipped.
    static QList<ChatChoice> list(const QJsonValue& value);
};

// A link shown under an answer.
struct WebLink {
    QString title;
    QUrl url;

    bool operator==(const WebLink&) const = default;
};

// One live event of an agent's turn.
struct TurnProgress {
    enum class Kind { text, tool, options };

    Kind kind = Kind::text;
    QString text;              // text: the whole answer so far; tool: the tool's name
    QList<ChatChoice> options; // options only

    static TurnProgress textSoFar(QString text) { return {Kind::text, std::move(text), {}}; }
    static TurnProgress tool(QString name) { return {Kind::tool, std::move(name), {}}; }
    static TurnProgress choices(QList<ChatChoice> options) { return {Kind::options, {}, std::move(options)}; }

    bool operator==(const TurnProgress&) const = default;
};

// One workspace time entry.
struct TimeEntry {
    QString id;
    std::optional<QString> projectId;
    std::optional<QString> taskId;
    std::optional<QString> projectName; // never empty
    std::optional<QString> taskLabel;   // never empty
    std::optional<QString> note;        // never empty
    std::optional<QDateTime> startedAt; // UTC
    std::optional<qint64> durationSeconds;

    // Project and task joined by " · ", else the note, else "Without a project".
    QString label() const;

    // Nothing without a string "id".
    static std::optional<TimeEntry> fromJson(const QJsonObject& json);

    // The one parser of workspace timestamps: an internet date-time with a zone; fractional
    // seconds are accepted and dropped. A date alone or a time without a zone is refused.
    static std::optional<QDateTime> date(const QString& text);

    bool operator==(const TimeEntry&) const = default;
};

// The workspace timer's state.
struct TimerState {
    bool enabled = false;
    std::optional<TimeEntry> active;
    int awaitingReview = 0;
    double clockSkew = 0; // seconds: server clock minus local clock when read

    // From the timer-state reply, against the local clock at the moment it is read.
    static TimerState fromJson(const QJsonObject& json, const QDateTime& localNow);
};

// One workspace notification.
struct CorvaleNotification {
    QString id;
    std::optional<QString> agentId; // a persona id, or "person" for a colleague's message
    QString title;
    QString message;
    QString tone = QStringLiteral("info");
    std::optional<QString> to;            // absolute link or workspace path
    std::optional<QString> chatSessionId; // the chat thread it belongs to

    // Nothing without a string "id" and a string "title".
    static std::optional<CorvaleNotification> fromJson(const QJsonObject& json);

    bool operator==(const CorvaleNotification&) const = default;
};

// One approval request.
struct CorvaleApproval {
    QString id;
    QString agent;
    QString action;
    QString rationale;
    std::optional<QString> details; // never blank, kept untrimmed
    bool isWeighty = false;         // irreversible or high-risk
    bool canDecide = false;

    // From the approval reply and the id that was asked for; needs a string "action".
    static ClientResult<CorvaleApproval> fromJson(const QJsonObject& json, const QString& requestedId);

    bool operator==(const CorvaleApproval&) const = default;
};

// A document created in the workspace's knowledge store.
struct CorvaleDocument {
    QString id;
    QString name;
    QString folder;
    std::optional<QUrl> link;

    bool operator==(const CorvaleDocument&) const = default;
};

// The workspace's account of one forwarded e-mail.
struct ForwardedEmail {
    QString subject;
    QString fromName;
    QString fromEmail;
    QStringList attachments;
    bool duplicate = false;

    bool operator==(const ForwardedEmail&) const = default;
};

// The workspace's board report.
struct DorakReport {
    struct Concern {
        QString title;
        QString detail;
        bool operator==(const Concern&) const = default;
    };
    struct Recommendation {
        QString action;
        QString owner;
        QString priority;
        QString impact;
        bool operator==(const Recommendation&) const = default;
    };

    int healthScore = 0;
    QString healthLine;
    QString narrative;
    QStringList positives;
    QList<Concern> concerns;
    QList<Recommendation> recommendations;
    std::optional<QDateTime> generatedAt;

    // No key is required: an empty object gives an empty report.
    static DorakReport fromJson(const QJsonObject& json, std::optional<QDateTime> generatedAt);

    bool operator==(const DorakReport&) const = default;
};
