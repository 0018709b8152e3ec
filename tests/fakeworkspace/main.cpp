// A fake Corvale workspace for running the desktop app by hand: plausible answers for every endpoint
// the app calls, a timer that really starts and stops, chat turns whose progress arrives over the
// event stream, and a notification now and then. It listens on 127.0.0.1 only.
//
//   corvale-fake-workspace [--port N] [--key KEY] [--token-lifetime SECONDS] [--language en|et]
//                          [--notify-every SECONDS] [--turn-ms MS] [--answer-bytes N]
//                          [--delta-bytes N] [--delta-ms MS]
//
// Point the app at the printed address with the desktop key (default "dev-key"); any other key is
// refused. Access tokens come only from the key exchange and expire after their lifetime; they are
// signed with the key, so a restarted fake workspace still honours them, as a real one does.
// Lines on standard input are commands: "notify TITLE<TAB>MESSAGE" pushes a notification at once.
// Standard output has a line per request and "stream opened" for each event stream.

#include "support/FakeServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QString isoNow(qint64 offsetSeconds = 0) {
    return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds).toString(Qt::ISODateWithMs);
}

CannedReply ok(const QJsonObject& o) { return CannedReply::json(200, compact(o)); }
CannedReply fail(int status, const QString& detail) {
    return CannedReply::json(status, compact({{QStringLiteral("detail"), detail}}));
}

struct Project {
    QString id;
    QString name;
    QString taskId;
    QString taskLabel;
};

class FakeWorkspace : public QObject {
public:
    FakeWorkspace(quint16 port, const QByteArray& key, int tokenLifetime, QString language, int notifyEverySeconds,
                  int turnMs)
        : m_server(port, this), m_language(std::move(language)), m_turnMs(std::max(turnMs, 0)) {
        m_server.requireAuth({key}, std::chrono::seconds(std::max(tokenLifetime, 1)));
        // Signed with the key: restarted with the same key, the workspace keeps honouring its tokens.
        m_server.signTokens(key);
        connect(&m_server, &FakeServer::streamOpened, this, [this](FakeStream* stream) { opened(stream); });
        m_server.onUnmatched([this](const RecordedRequest& r) { return answer(r); });
        connect(&m_server, &FakeServer::requestReceived, this, [](const RecordedRequest& r) {
            std::printf("%s %s\n", r.method.constData(), qPrintable(r.target));
            std::fflush(stdout);
        });

        m_recent = {entry(QStringLiteral("seed-1"), m_projects[0], {}, -7200, 3300),
                    entry(QStringLiteral("seed-2"), m_projects[1], QStringLiteral("Weekly planning"), -86400, 1800)};

        m_heartbeat.setInterval(15'000);
        connect(&m_heartbeat, &QTimer::timeout, this, [this] { broadcast(": heartbeat\n\n"); });
        m_heartbeat.start();
        if (notifyEverySeconds > 0) {
            m_notifier.setInterval(notifyEverySeconds * 1000);
            connect(&m_notifier, &QTimer::timeout, this, &FakeWorkspace::notify);
            m_notifier.start();
        }
    }

    QString address() const { return m_server.baseUrl(); }

private:
    // ---- the event stream ----

    void opened(FakeStream* stream) {
        m_streams.append(stream);
        stream->send(": connected\n\n");
        std::printf("stream opened\n");
        std::fflush(stdout);
    }

    void broadcast(const QByteArray& bytes) {
        m_streams.removeIf([](const QPointer<FakeStream>& s) { return !s || !s->isOpen(); });
        for (const auto& s : m_streams)
            s->send(bytes);
    }

    void event(const char* name, const QJsonObject& data) {
        broadcast(QByteArray("event: ") + name + "\ndata: " + compact(data) + "\n\n");
    }

public:
    // Chat answers (not the replies to a picked choice) are padded to this many characters.
    void setAnswerBytes(qsizetype bytes) { m_answerBytes = std::max<qsizetype>(bytes, 0); }
    // Chat answers stream in deltas of this many characters (0: in two halves).
    void setDeltaBytes(qsizetype bytes) { m_deltaBytes = std::max<qsizetype>(bytes, 0); }
    // That many milliseconds apart (0: spread over the middle of the turn, whatever comes after).
    void setDeltaMs(int ms) { m_deltaMs = std::max(ms, 0); }

    // One command line from standard input.
    void command(const QByteArray& line) {
        const QByteArray text = line.trimmed();
        if (!text.startsWith("notify "))
            return;
        const QList<QByteArray> parts = text.mid(7).split('\t');
        const QJsonObject note{{QStringLiteral("id"), QStringLiteral("note-%1").arg(++m_notifications)},
                               {QStringLiteral("agentId"), QStringLiteral("dorak")},
                               {QStringLiteral("title"), QString::fromUtf8(parts.value(0))},
                               {QStringLiteral("message"), QString::fromUtf8(parts.value(1))}};
        event("corvale.event",
              {{QStringLiteral("type"), QStringLiteral("notification.created")}, {QStringLiteral("data"), note}});
    }

private:
    void notify() {
        const int n = ++m_notifications;
        QJsonObject note{{QStringLiteral("id"), QStringLiteral("note-%1").arg(n)}};
        switch (n % 3) {
        case 1:
            note.insert(QStringLiteral("agentId"), QStringLiteral("temsa"));
            note.insert(QStringLiteral("title"), QStringLiteral("Approval needed"));
            note.insert(QStringLiteral("message"), QStringLiteral("Send the March invoice to Acme OÜ?"));
            note.insert(QStringLiteral("tone"), QStringLiteral("warning"));
            note.insert(QStringLiteral("to"), QStringLiteral("/approvals?item=approval:ap-%1").arg(n));
            break;
        case 2:
            note.insert(QStringLiteral("agentId"), QStringLiteral("person"));
            note.insert(QStringLiteral("title"), QStringLiteral("Mari Maasikas"));
            note.insert(QStringLiteral("message"), QStringLiteral("Can you look at the Website brief today?"));
            note.insert(QStringLiteral("to"), QStringLiteral("/projects"));
            break;
        default:
            note.insert(QStringLiteral("agent_id"), QStringLiteral("yvra"));
            note.insert(QStringLiteral("title"), QStringLiteral("Time check"));
            note.insert(QStringLiteral("message"), QStringLiteral("Two entries are waiting for your review."));
            note.insert(QStringLiteral("chat_session_id"), QStringLiteral("thread-yvra"));
            break;
        }
        event("corvale.event",
              {{QStringLiteral("type"), QStringLiteral("notification.created")}, {QStringLiteral("data"), note}});
    }

    // ---- REST ----

    CannedReply answer(const RecordedRequest& r) {
        const QString path = r.path;
        if (r.method == "GET" && path == u"/api/company")
            return ok(
                {{QStringLiteral("name"), QStringLiteral("Fake Workspace")}, {QStringLiteral("language"), m_language}});
        // The server has checked the bearer of every API request by now and answers the key exchange itself.
        if (!path.startsWith(u"/api/"))
            return page(path);
        if (r.method == "GET" && path == u"/api/events/stream") {
            CannedReply stream{200, {}, "text/event-stream"};
            stream.openStream = true;
            return stream;
        }
        return api(r);
    }

    CannedReply page(const QString& path) {
        CannedReply reply{200, "<!doctype html><title>Fake Corvale</title><h1>Fake Corvale workspace</h1><p>Page: " +
                                   path.toHtmlEscaped().toUtf8() + "</p>"};
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    }

    CannedReply api(const RecordedRequest& r) {
        static const QRegularExpression turn(QStringLiteral("^/api/chat/threads/([^/]+)/turn$"));
        static const QRegularExpression messages(QStringLiteral("^/api/chat/threads/([^/]+)/messages$"));
        static const QRegularExpression fromNotification(
            QStringLiteral("^/api/chat/threads/from-notification/([^/]+)$"));
        static const QRegularExpression read(QStringLiteral("^/api/notifications/([^/]+)/read$"));
        static const QRegularExpression approval(QStringLiteral("^/api/approvals/([^/]+)$"));
        static const QRegularExpression decision(QStringLiteral("^/api/approvals/([^/]+)/(approve|reject)$"));
        static const QRegularExpression stop(QStringLiteral("^/api/time/entries/([^/]+)/stop$"));
        const QString path = r.path;
        const bool get = r.method == "GET";
        const bool post = r.method == "POST";
        auto id = [](const QRegularExpressionMatch& m) { return QUrl::fromPercentEncoding(m.captured(1).toUtf8()); };

        if (post && path == u"/api/chat/threads")
            return ok({{QStringLiteral("id"), QStringLiteral("thread-%1").arg(++m_threads)}});
        if (auto m = turn.match(path); post && m.hasMatch())
            return answerTurn(id(m), r.json().object());
        if (auto m = fromNotification.match(path); post && m.hasMatch())
            return ok({{QStringLiteral("id"), QStringLiteral("thread-from-") + id(m)},
                       {QStringLiteral("agentId"), QStringLiteral("temsa")}});
        if (auto m = messages.match(path); get && m.hasMatch())
            return ok(
                {{QStringLiteral("messages"),
                  QJsonArray{
                      QJsonObject{{QStringLiteral("authorType"), QStringLiteral("user")},
                                  {QStringLiteral("text"), QStringLiteral("What is open for Acme?")}},
                      QJsonObject{
                          {QStringLiteral("authorType"), QStringLiteral("agent")},
                          {QStringLiteral("text"), QStringLiteral("The March invoice is ready. See [Acme](/clients).")},
                          {QStringLiteral("meta"),
                           QJsonObject{{QStringLiteral("options"),
                                        QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Send it")},
                                                               {QStringLiteral("ref"), QStringLiteral("send")}},
                                                   QStringLiteral("Not yet")}}}}}}}});
        if (get && path == u"/api/auth/me")
            return ok({{QStringLiteral("email"), QStringLiteral("dev@example.test")},
                       {QStringLiteral("name"), QStringLiteral("Dev User")},
                       {QStringLiteral("role"), QStringLiteral("member")},
                       {QStringLiteral("roles"), QJsonArray{QStringLiteral("admin")}}});
        if (get && path == u"/api/agents") {
            QJsonArray agents;
            for (const char* a : {"dorak", "temsa", "rulo", "yvra"})
                agents.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(a)}});
            return ok({{QStringLiteral("agents"), agents}});
        }
        if (read.match(path).hasMatch() && post)
            return ok({});
        if (auto m = decision.match(path); post && m.hasMatch())
            return ok({{QStringLiteral("status"),
                        m.captured(2) == u"approve" ? QStringLiteral("approved") : QStringLiteral("rejected")}});
        if (auto m = approval.match(path); get && m.hasMatch())
            return ok({{QStringLiteral("action"), QStringLiteral("Send invoice INV-2026-031 to Acme OÜ")},
                       {QStringLiteral("agent"), QStringLiteral("temsa")},
                       {QStringLiteral("rationale"), QStringLiteral("The work for March is delivered and accepted.")},
                       {QStringLiteral("payload"), QStringLiteral("Amount: 4 200.00 EUR\nDue: 14 days")},
                       {QStringLiteral("reversible"), false},
                       {QStringLiteral("risk"), QStringLiteral("high")},
                       {QStringLiteral("canDecide"), true}});
        if (post && path == u"/api/knowledge/documents")
            return ok({{QStringLiteral("id"), QStringLiteral("doc-%1").arg(++m_documents)},
                       {QStringLiteral("name"), formFileName(r.body)},
                       {QStringLiteral("folder"), QStringLiteral("Uploads")},
                       {QStringLiteral("folderId"), QStringLiteral("uploads")}});
        if (post && path == u"/api/inbox/forward")
            return ok(
                {{QStringLiteral("subject"), mailHeader(r.body, "Subject").value_or(QStringLiteral("(no subject)"))},
                 {QStringLiteral("fromName"), QStringLiteral("Mari Maasikas")},
                 {QStringLiteral("fromEmail"), mailHeader(r.body, "From").value_or(QString())},
                 {QStringLiteral("attachments"), QJsonArray{}},
                 {QStringLiteral("duplicate"), false}});
        if (get && path == u"/api/time/state")
            return timerState();
        if (post && path == u"/api/time/entries")
            return start(r.json().object());
        if (auto m = stop.match(path); post && m.hasMatch())
            return stopEntry(id(m));
        if (get && path == u"/api/time/recent") {
            QJsonArray entries;
            for (const auto& e : m_recent)
                entries.append(e);
            return ok({{QStringLiteral("entries"), entries}});
        }
        if (get && path == u"/api/dorak/board")
            return board();
        return fail(404, QStringLiteral("Not found"));
    }

    CannedReply answerTurn(const QString& thread, const QJsonObject& body) {
        const QString turnId = body.value(QLatin1String("turnId")).toString();
        const QString message = body.value(QLatin1String("message")).toString();
        const QJsonValue choice = body.value(QLatin1String("choiceRef"));
        QString text = choice.isString() ? QStringLiteral("You picked \"%1\". Noted.").arg(choice.toString())
                                         : QStringLiteral("You asked: %1\n\nSee [the projects page](/projects) or "
                                                          "https://example.com/docs for more.")
                                               .arg(message);
        if (!choice.isString() && m_answerBytes > text.size())
            text += longAnswer(m_answerBytes - text.size());
        auto progress = [this, turnId](int ms, QJsonObject data) {
            data.insert(QStringLiteral("turnId"), turnId);
            QTimer::singleShot(ms, this, [this, data] { event("agent.progress", data); });
        };
        progress(m_turnMs * 3 / 17, {{QStringLiteral("kind"), QStringLiteral("tool")},
                                     {QStringLiteral("state"), QStringLiteral("started")},
                                     {QStringLiteral("tool"), QStringLiteral("search_knowledge")}});
        if (m_deltaBytes > 0 && !choice.isString()) {
            streamDeltas(turnId, text, m_turnMs * 7 / 17, m_turnMs * 11 / 17);
        } else {
            const qsizetype half = text.size() / 2;
            progress(m_turnMs * 7 / 17,
                     {{QStringLiteral("kind"), QStringLiteral("delta")}, {QStringLiteral("text"), text.left(half)}});
            progress(m_turnMs * 11 / 17, {{QStringLiteral("kind"), QStringLiteral("delta")},
                                          {QStringLiteral("text"), text.mid(half)},
                                          {QStringLiteral("offset"), half}});
        }
        if (!choice.isString())
            progress(m_turnMs * 13 / 17,
                     {{QStringLiteral("kind"), QStringLiteral("options")},
                      {QStringLiteral("options"),
                       QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Tell me more")},
                                              {QStringLiteral("ref"), QStringLiteral("more")}},
                                  QStringLiteral("Thanks")}}});
        progress(m_turnMs * 15 / 17,
                 {{QStringLiteral("kind"), QStringLiteral("done")}, {QStringLiteral("text"), text}});
        CannedReply reply = ok(
            {{QStringLiteral("reply"), text}, {QStringLiteral("thread"), QJsonObject{{QStringLiteral("id"), thread}}}});
        reply.delayMs = m_turnMs;
        return reply;
    }

    // The text in deltas of m_deltaBytes characters from `fromMs` after now, m_deltaMs apart, or else spread
    // evenly until `toMs`.
    void streamDeltas(const QString& turnId, const QString& text, int fromMs, int toMs) {
        const qsizetype count = (text.size() + m_deltaBytes - 1) / m_deltaBytes;
        if (count == 0)
            return;
        auto* pacer = new QTimer(this);
        pacer->setTimerType(Qt::PreciseTimer);
        pacer->setInterval(m_deltaMs > 0 ? m_deltaMs : int(std::max<qint64>((toMs - fromMs) / count, 0)));
        auto sent = std::make_shared<qsizetype>(0);
        connect(pacer, &QTimer::timeout, this, [this, pacer, sent, turnId, text] {
            const qsizetype at = *sent;
            event("agent.progress", {{QStringLiteral("turnId"), turnId},
                                     {QStringLiteral("kind"), QStringLiteral("delta")},
                                     {QStringLiteral("text"), text.mid(at, m_deltaBytes)},
                                     {QStringLiteral("offset"), at}});
            *sent = std::min(at + m_deltaBytes, text.size());
            if (*sent >= text.size())
                pacer->deleteLater();
        });
        QTimer::singleShot(fromMs, pacer, [pacer] { pacer->start(); });
    }

    // Paragraphs of plain prose with a link now and then, `size` characters in all.
    static QString longAnswer(qsizetype size) {
        static const QString paragraph =
            QStringLiteral("\n\nThe quarterly figures for the Website project are in; see [the report](/reports/q3) "
                           "and the notes of the weekly planning for what changed since the last review.");
        QString out;
        out.reserve(size);
        while (out.size() + paragraph.size() <= size)
            out += paragraph;
        out += QString(size - out.size(), u'.');
        return out;
    }

    QJsonObject entry(const QString& id, const Project& project, const QString& note, qint64 startOffset,
                      std::optional<qint64> duration) {
        QJsonObject e{{QStringLiteral("id"), id},
                      {QStringLiteral("project_id"), project.id},
                      {QStringLiteral("project_name"), project.name},
                      {QStringLiteral("task_id"), project.taskId},
                      {QStringLiteral("task_label"), project.taskLabel},
                      {QStringLiteral("started_at"), isoNow(startOffset)}};
        if (!note.isEmpty())
            e.insert(QStringLiteral("note"), note);
        if (duration)
            e.insert(QStringLiteral("duration_seconds"), *duration);
        return e;
    }

    CannedReply timerState() {
        QJsonObject state{
            {QStringLiteral("enabled"), true},
            {QStringLiteral("server_now"), isoNow()},
            {QStringLiteral("review"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("seed-2")}}}}};
        state.insert(QStringLiteral("active"), m_active ? QJsonValue(*m_active) : QJsonValue());
        return ok(state);
    }

    CannedReply start(const QJsonObject& body) {
        if (m_active)
            return fail(409, QStringLiteral("A timer is already running"));
        const QString projectId = body.value(QLatin1String("project_id")).toString();
        Project project = m_projects[0];
        for (const auto& p : m_projects)
            if (p.id == projectId)
                project = p;
        const QString id = body.value(QLatin1String("id")).toString(QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_active = entry(id, project, body.value(QLatin1String("note")).toString(), 0, std::nullopt);
        return ok(*m_active);
    }

    CannedReply stopEntry(const QString& id) {
        if (!m_active || m_active->value(QLatin1String("id")).toString() != id)
            return fail(404, QStringLiteral("No running entry with this id"));
        QJsonObject stopped = *m_active;
        const auto started =
            QDateTime::fromString(stopped.value(QLatin1String("started_at")).toString(), Qt::ISODateWithMs);
        stopped.insert(QStringLiteral("duration_seconds"), started.secsTo(QDateTime::currentDateTimeUtc()));
        m_active.reset();
        m_recent.prepend(stopped);
        while (m_recent.size() > 8)
            m_recent.removeLast();
        return ok(stopped);
    }

    CannedReply board() {
        return ok(
            {{QStringLiteral("generatedAt"), isoNow(-3600)},
             {QStringLiteral("boardReport"),
              QJsonObject{
                  {QStringLiteral("healthScore"), 72},
                  {QStringLiteral("healthLine"), QStringLiteral("Steady, with cash to watch")},
                  {QStringLiteral("narrative"),
                   QStringLiteral("Revenue is on plan; two invoices are overdue and the Website project runs late.")},
                  {QStringLiteral("positives"),
                   QJsonArray{QStringLiteral("March revenue 8% over plan"), QStringLiteral("No churn this quarter")}},
                  {QStringLiteral("concerns"),
                   QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Overdue invoices")},
                                          {QStringLiteral("detail"), QStringLiteral("2 invoices, 6 300 EUR")}}}},
                  {QStringLiteral("recommendedActions"),
                   QJsonArray{QJsonObject{{QStringLiteral("action"), QStringLiteral("Call Acme about INV-2026-027")},
                                          {QStringLiteral("owner"), QStringLiteral("temsa")},
                                          {QStringLiteral("priority"), QStringLiteral("high")},
                                          {QStringLiteral("expectedImpact"), QStringLiteral("4 200 EUR in")}}}}}}});
    }

    static QString formFileName(const QByteArray& body) {
        const QByteArray marker = "filename=\"";
        const qsizetype at = body.indexOf(marker);
        if (at < 0)
            return QStringLiteral("upload");
        const qsizetype end = body.indexOf('"', at + marker.size());
        return QString::fromUtf8(body.mid(at + marker.size(), end - at - marker.size()));
    }

    // A header of the forwarded message inside the form (first match, unfolded lines only).
    static std::optional<QString> mailHeader(const QByteArray& body, const char* name) {
        const QByteArray marker = "\r\n" + QByteArray(name) + ": ";
        const QByteArray form = "\r\n" + body;
        const qsizetype at = form.indexOf(marker, form.indexOf("\r\n\r\n"));
        if (at < 0)
            return std::nullopt;
        const qsizetype end = form.indexOf("\r\n", at + marker.size());
        return QString::fromUtf8(form.mid(at + marker.size(), end - at - marker.size())).trimmed();
    }

    FakeServer m_server;
    QString m_language;
    int m_turnMs; // how long a chat turn takes, its progress spread over that time
    qsizetype m_answerBytes = 0;
    qsizetype m_deltaBytes = 0;
    int m_deltaMs = 0;
    QList<QPointer<FakeStream>> m_streams;
    QTimer m_heartbeat;
    QTimer m_notifier;
    int m_threads = 0;
    int m_documents = 0;
    int m_notifications = 0;
    const QList<Project> m_projects{
        {QStringLiteral("p-web"), QStringLiteral("Website"), QStringLiteral("t-design"), QStringLiteral("Design")},
        {QStringLiteral("p-ops"), QStringLiteral("Onyra internal"), QStringLiteral("t-plan"),
         QStringLiteral("Planning")}};
    std::optional<QJsonObject> m_active;
    QList<QJsonObject> m_recent;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvale-fake-workspace"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake Corvale workspace on 127.0.0.1 for development."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                      QStringLiteral("port"), QStringLiteral("8477")});
    parser.addOption({QStringLiteral("key"), QStringLiteral("The desktop key the workspace accepts."),
                      QStringLiteral("key"), QStringLiteral("dev-key")});
    parser.addOption({QStringLiteral("token-lifetime"), QStringLiteral("Seconds an access token lasts."),
                      QStringLiteral("seconds"), QStringLiteral("900")});
    parser.addOption({QStringLiteral("language"), QStringLiteral("Workspace language: en or et."),
                      QStringLiteral("language"), QStringLiteral("en")});
    parser.addOption({QStringLiteral("notify-every"), QStringLiteral("Seconds between notifications (0: none)."),
                      QStringLiteral("seconds"), QStringLiteral("45")});
    parser.addOption({QStringLiteral("turn-ms"), QStringLiteral("Milliseconds a chat turn takes."),
                      QStringLiteral("ms"), QStringLiteral("1700")});
    parser.addOption({QStringLiteral("answer-bytes"), QStringLiteral("Pad chat answers to this many characters."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("delta-bytes"),
                      QStringLiteral("Stream chat answers in deltas of this many characters (0: two halves)."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("delta-ms"),
                      QStringLiteral("Milliseconds between those deltas (0: spread over the middle of the turn)."),
                      QStringLiteral("ms"), QStringLiteral("0")});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "corvale-fake-workspace: bad port\n");
        return 2;
    }
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            std::fprintf(stderr, "corvale-fake-workspace: cannot listen on 127.0.0.1:%u: %s\n", port,
                         qPrintable(probe.errorString()));
            return 1;
        }
    }
    const QString language =
        parser.value(QStringLiteral("language")) == u"et" ? QStringLiteral("et") : QStringLiteral("en");
    const QByteArray key = parser.value(QStringLiteral("key")).toUtf8();
    FakeWorkspace workspace(static_cast<quint16>(port), key, parser.value(QStringLiteral("token-lifetime")).toInt(),
                            language, parser.value(QStringLiteral("notify-every")).toInt(),
                            parser.value(QStringLiteral("turn-ms")).toInt());
    workspace.setAnswerBytes(parser.value(QStringLiteral("answer-bytes")).toLongLong());
    workspace.setDeltaBytes(parser.value(QStringLiteral("delta-bytes")).toLongLong());
    workspace.setDeltaMs(parser.value(QStringLiteral("delta-ms")).toInt());
    QSocketNotifier input(0, QSocketNotifier::Read);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    QObject::connect(&input, &QSocketNotifier::activated, &workspace, [&] {
        const QByteArray line = in.readLine();
        if (line.isEmpty()) // end of input: nothing more to read
            input.setEnabled(false);
        else
            workspace.command(line);
    });
    std::printf("Fake Corvale workspace at %s\n"
                "Run the app with:  CORVALE_DESKTOP_KEY=%s and the workspace address above\n"
                "(any other key is refused, to try the key-ended warning)\n",
                qPrintable(workspace.address()), key.constData());
    std::fflush(stdout);
    return app.exec();
}
