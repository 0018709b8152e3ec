#pragma once

#include "QtPrinters.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QTcpSocket;

// One request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    QString target;                        // path with query, as sent
    QString path;                          // without the query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

struct CannedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;      // wait before answering
    bool drop = false;    // close the connection without an answer
    bool hang = false;    // never answer (for time-outs)
    bool openStream = false; // from onUnmatched: answer with this status and type, then stream (see streamOpened)
    QList<QPair<QByteArray, QByteArray>> headers;
    // Answer only once this holds (checked every few milliseconds), e.g. after a stream's events arrived.
    std::function<bool()> after;

    static CannedReply json(int status, const QByteArray& body) { return {status, body}; }
    static CannedReply json(const QByteArray& body) { return {200, body}; }
};

// An open streamed response (server-sent events or any chunked body the test writes).
class FakeStream : public QObject {
    Q_OBJECT
public:
    explicit FakeStream(QTcpSocket* socket, RecordedRequest request, QObject* parent);
    void send(const QByteArray& bytes);
    void close(); // ends the body cleanly
    void abort(); // hangs up mid-stream
    bool isOpen() const;
    const RecordedRequest& request() const { return m_request; }

private:
    QPointer<QTcpSocket> m_socket;
    RecordedRequest m_request;
};

// A scriptable HTTP/1.1 server on 127.0.0.1 with an OS-chosen port.
class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    explicit FakeServer(QObject* parent = nullptr);
    // A fixed port on 127.0.0.1 (0: chosen by the system), for the runnable fake workspace.
    explicit FakeServer(quint16 port, QObject* parent = nullptr);
    ~FakeServer() override;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Replies for a method and target ("/api/x" or "/api/x?y=1"; a target without a query also
    // matches requests with one). Queued replies are used in order; the last one then repeats.
    void on(const QByteArray& method, const QString& target, CannedReply reply);
    void onJson(const QByteArray& method, const QString& target, int status, const QByteArray& body) {
        on(method, target, CannedReply::json(status, body));
    }
    void onHandler(const QByteArray& method, const QString& target, Handler handler);
    // The next request to the target opens a stream; `streamOpened` hands it to the test.
    void onStream(const QByteArray& method, const QString& target, int status = 200,
                  QByteArray contentType = "text/event-stream");
    void clearRoutes();
    // Answers every request that no route matches (instead of 404).
    void onUnmatched(Handler handler) { m_unmatched = std::move(handler); }

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const { return requests(method, path).size(); }
    void clearRequests() { m_requests.clear(); }

    // Spins the event loop until the predicate holds or the time runs out.
    static bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
    bool waitForRequests(int n, int timeoutMs = 5000);

    FakeStream* lastStream() const { return m_streams.isEmpty() ? nullptr : m_streams.last().data(); }

    // Speaks workspace authentication: the key exchange (POST tokenPath with one of these desktop
    // keys as bearer) issues a fresh token with the given lifetime; every other API request (but the
    // public company record) needs an
    // issued, unexpired token as bearer and is refused with 401 otherwise (an empty or unknown one,
    // or a desktop key). A route scripted for the exchange still answers it once the key is
    // accepted, and a token it hands out counts as issued.
    static constexpr auto tokenPath = "/api/auth/desktop/token";
    void requireAuth(QByteArrayList desktopKeys, std::chrono::seconds lifetime = std::chrono::seconds(900));
    // The clock that tokens expire by (milliseconds; the system clock unless a test sets one).
    void setAuthClock(std::function<qint64()> nowMs) { m_authNow = std::move(nowMs); }
    // Tokens signed with this secret (issued time, expiry and signature in the token), so that a
    // workspace restarted with the same secret still honours the tokens it issued before.
    void signTokens(QByteArray secret) { m_signingSecret = std::move(secret); }
    // Every token issued so far expires now, as when the workspace revokes its sessions.
    void expireTokens() {
        m_tokens.clear();
        m_revokedBefore = m_authNow();
    }
    // Key exchanges that issued a token.
    int exchanges() const { return m_exchanges; }
    // The tokens the exchanges issued, oldest first.
    QList<QByteArray> issuedTokens() const { return m_issued; }

signals:
    void requestReceived(const RecordedRequest& request);
    void streamOpened(FakeStream* stream);

private:
    struct Route {
        std::deque<CannedReply> replies;
        Handler handler;
        bool stream = false;
        int streamStatus = 200;
        QByteArray streamType;
    };
    void onReadyRead(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, RecordedRequest request);
    void respond(QTcpSocket* socket, const CannedReply& reply);
    // After the reply's delay, if it has one.
    void answer(QTcpSocket* socket, const CannedReply& reply);
    // In `ms` milliseconds, unless the connection is gone by then.
    void respondIn(int ms, QTcpSocket* socket, const CannedReply& reply);
    void startStream(QTcpSocket* socket, const RecordedRequest& request, int status, const QByteArray& type);
    Route* route(const RecordedRequest& request);
    std::optional<CannedReply> refusal(const RecordedRequest& request);
    void noteIssued(const RecordedRequest& request, const CannedReply& reply);

    QTcpServer m_server;
    std::map<QString, Route> m_routes; // key: method + " " + target
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPointer<FakeStream>> m_streams;
    Handler m_unmatched;

    bool m_auth = false;
    QByteArrayList m_desktopKeys;
    std::chrono::seconds m_lifetime{900};
    std::function<qint64()> m_authNow;
    QHash<QByteArray, qint64> m_tokens; // token -> expiry (ms)
    QByteArray m_signingSecret;
    qint64 m_revokedBefore = 0;
    QByteArray signature(const QByteArray& claims) const;
    bool signedTokenValid(const QByteArray& token) const;
    QList<QByteArray> m_issued;
    int m_exchanges = 0;
};
