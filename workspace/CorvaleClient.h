#pragma once

#include "workspace/ClientError.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/WireTypes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class Clock;
class QObject;

// The result of a turn: the thread the workspace used and the agent's final reply.
struct CorvaleReply {
    QString threadId;
    QString text;
};

// The connected account.
struct CorvaleAccount {
    QString name; // the e-mail address when the workspace has no name
    QString email;
};

// The chat thread a notification opens, with its latest agent message.
struct NotificationThread {
    QString threadId;
    std::optional<QString> agentId;
    std::optional<QString> lastMessage;
    QList<ChatChoice> options; // only while the agent's message is the thread's last
};

// The one client of the workspace's REST interface: a namespace of static calls.
// Calls are spread over several files (connection core, chat and account, files and time).
class CorvaleClient {
public:
    CorvaleClient() = delete;

    // ---- connection core ----
    static std::optional<QString> desktopKey();
    static bool isConfigured();
    static std::optional<QUrl> dashboardURL(const QString& path);
    // Opens that page in the browser; nothing while no address can be formed.
    static void openDashboard(const QString& path);
    static QCoro::Task<> reset();

    // Percent-escapes an identifier as one path segment.
    static QString escapeSegment(const QString& id);

    // The access-token cache: one exchange at a time, shared by requests and the event stream.
    // A token is kept for the workspace address it was issued by and never handed out for another.
    class TokenStore {
    public:
        static TokenStore& shared();
        // A token for the workspace address in effect now.
        QCoro::Task<ClientResult<QString>> token();
        // A token for this workspace address (a caller that already read the address sends there).
        QCoro::Task<ClientResult<QString>> token(QUrl workspace);
        // Forgets the token; an exchange still running reaches its callers but is not kept.
        void clear();
        void setClock(Clock* clock); // tests; nullptr is the system clock
        struct Impl;                 // the cache's state, private to the client's source

    private:
        TokenStore() = default;
    };

    // Every authenticated request goes through here: token, bearer header, one retry after 401.
    // `path` starts with "/" and may carry a query. When `owner` is destroyed the request is aborted
    // and the call ends with a cancelled transfer (calls below that take an owner pass it here).
    static QCoro::Task<ClientResult<QByteArray>> send(QString method, QString path,
                                                      std::optional<QByteArray> data = std::nullopt,
                                                      QString contentType = QStringLiteral("application/json"),
                                                      int timeoutSeconds = 30, const QObject* owner = nullptr);

    // ---- chat ----
    static QCoro::Task<ClientResult<QString>> createThread(CorvaleAgent agent, const QObject* owner = nullptr);
    static QCoro::Task<ClientResult<CorvaleReply>> turn(QString threadId, QString message, QString turnId,
                                                        QStringList attachments = {},
                                                        std::optional<QString> choiceRef = std::nullopt,
                                                        const QObject* owner = nullptr);

    // The text of a failed reply ("detail", 403, 429, "HTTP n").
    static QString apiError(const QByteArray& body, int status);

    // ---- notifications, approvals and account ----
    static QCoro::Task<ClientResult<CorvaleAccount>> whoAmI();
    static QCoro::Task<ClientResult<bool>> isAdministrator(const QObject* owner = nullptr);
    static QCoro::Task<ClientResult<QSet<QString>>> enabledAgents(const QObject* owner = nullptr);
    // Never fails; nobody waits on a failure.
    static QCoro::Task<> markRead(QString notificationId, const QObject* owner = nullptr);
    // The chat thread a notification belongs to, with its last agent message.
    static QCoro::Task<ClientResult<NotificationThread>> thread(QString notificationId);
    static QCoro::Task<ClientResult<CorvaleApproval>> approval(QString id);
    static QCoro::Task<ClientResult<void>> decide(QString id, bool approve, std::optional<QString> comment);
    // Which approval a notification's link names ("item=approval:<id>" or "approvalId=<id>"); sends nothing.
    static std::optional<QString> approvalId(const std::optional<QString>& link);

    // ---- files, e-mail, timer and board report ----
    // The whole file is read into memory first; an unreadable file fails before anything is sent.
    static QCoro::Task<ClientResult<CorvaleDocument>> upload(QString localFile);
    static QCoro::Task<ClientResult<ForwardedEmail>> forwardEmail(QString emailFile);
    static QCoro::Task<ClientResult<std::optional<DorakReport>>> dorakReport();
    // The skew is measured against `clock` (the system clock when none is given).
    static QCoro::Task<ClientResult<TimerState>> timerState(const Clock* clock = nullptr,
                                                            const QObject* owner = nullptr);
    static QCoro::Task<ClientResult<TimeEntry>> startTimer(std::optional<TimeEntry> like = std::nullopt);
    static QCoro::Task<ClientResult<TimeEntry>> stopTimer(QString entryId);
    static QCoro::Task<ClientResult<QList<TimeEntry>>> recentTimers(const QObject* owner = nullptr);
};
