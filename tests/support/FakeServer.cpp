#include "FakeServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

FakeStream::FakeStream(QTcpSocket* socket, RecordedRequest request, QObject* parent)
    : QObject(parent), m_socket(socket), m_request(std::move(request)) {}

void FakeStream::send(const QByteArray& bytes) {
    if (!isOpen())
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void FakeStream::close() {
    if (!isOpen())
        return;
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void FakeStream::abort() {
    if (m_socket)
        m_socket->abort();
}

bool FakeStream::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

FakeServer::FakeServer(QObject* parent) : FakeServer(0, parent) {}

FakeServer::FakeServer(quint16 port, QObject* parent)
    : QObject(parent), m_authNow([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    if (!m_server.listen(QHostAddress::LocalHost, port))
        qFatal("fake server: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeServer::~FakeServer() {
    for (auto& s : m_streams)
        if (s)
            s->abort();
}

quint16 FakeServer::port() const { return m_server.serverPort(); }

QString FakeServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeServer::on(const QByteArray& method, const QString& target, CannedReply reply) {
    auto& r = m_routes[QString::fromLatin1(method) + u' ' + target];
    r.handler = nullptr;
    r.stream = false;
    r.replies.push_back(std::move(reply));
}

void FakeServer::onHandler(const QByteArray& method, const QString& target, Handler handler) {
    auto& r = m_routes[QString::fromLatin1(method) + u' ' + target];
    r.replies.clear();
    r.stream = false;
    r.handler = std::move(handler);
}

void FakeServer::onStream(const QByteArray& method, const QString& target, int status, QByteArray contentType) {
    auto& r = m_routes[QString::fromLatin1(method) + u' ' + target];
    r.replies.clear();
    r.handler = nullptr;
    r.stream = true;
    r.streamStatus = status;
    r.streamType = std::move(contentType);
}

void FakeServer::clearRoutes() { m_routes.clear(); }

QList<RecordedRequest> FakeServer::requests(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.method == method && (r.path == path || r.target == path))
            out.append(r);
    return out;
}

bool FakeServer::waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool FakeServer::waitForRequests(int n, int timeoutMs) {
    return waitUntil([&] { return m_requests.size() >= n; }, timeoutMs);
}

void FakeServer::onReadyRead(QTcpSocket* socket) {
    auto& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = QString::fromUtf8(first.value(1));
        request.path = request.target.section(u'?', 0, 0);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const int length = request.header("content-length").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        dispatch(socket, std::move(request));
    }
}

FakeServer::Route* FakeServer::route(const RecordedRequest& request) {
    const QString method = QString::fromLatin1(request.method) + u' ';
    if (auto it = m_routes.find(method + request.target); it != m_routes.end())
        return &it->second;
    if (auto it = m_routes.find(method + request.path); it != m_routes.end())
        return &it->second;
    return nullptr;
}

void FakeServer::requireAuth(QByteArrayList desktopKeys, std::chrono::seconds lifetime) {
    m_auth = true;
    m_desktopKeys = std::move(desktopKeys);
    m_lifetime = lifetime;
}

std::optional<CannedReply> FakeServer::refusal(const RecordedRequest& request) {
    if (!m_auth)
        return std::nullopt;
    const QByteArray authorization = request.header("authorization");
    const QByteArray bearer = authorization.startsWith("Bearer ") ? authorization.mid(7) : QByteArray();
    // The company record and the web pages are public.
    if (request.path == u"/api/company" || !request.path.startsWith(u"/api/"))
        return std::nullopt;
    const auto refused = CannedReply::json(401, R"({"detail":"Not authenticated"})");
    if (request.path == QLatin1String(tokenPath)) {
        if (request.method != "POST" || bearer.isEmpty() || !m_desktopKeys.contains(bearer))
            return refused;
        return std::nullopt;
    }
    if (signedTokenValid(bearer))
        return std::nullopt;
    const auto it = m_tokens.constFind(bearer);
    if (bearer.isEmpty() || it == m_tokens.constEnd() || *it <= m_authNow())
        return refused;
    return std::nullopt;
}

QByteArray FakeServer::signature(const QByteArray& claims) const {
    return QMessageAuthenticationCode::hash(claims, m_signingSecret, QCryptographicHash::Sha256).toHex();
}

// "<issued ms>.<expiry ms>.<serial>.<signature>"
bool FakeServer::signedTokenValid(const QByteArray& token) const {
    if (m_signingSecret.isEmpty())
        return false;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 4)
        return false;
    const QByteArray claims = parts[0] + '.' + parts[1] + '.' + parts[2];
    return parts[3] == signature(claims) && parts[0].toLongLong() >= m_revokedBefore &&
           parts[1].toLongLong() > m_authNow();
}

void FakeServer::noteIssued(const RecordedRequest& request, const CannedReply& reply) {
    if (!m_auth || request.path != QLatin1String(tokenPath) || reply.status < 200 || reply.status > 299)
        return;
    const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    const QByteArray token = o.value(QLatin1String("access_token")).toString().toUtf8();
    if (token.isEmpty())
        return;
    const qint64 seconds = o.value(QLatin1String("expires_in")).isDouble()
                               ? qint64(o.value(QLatin1String("expires_in")).toDouble())
                               : qint64(m_lifetime.count());
    m_tokens.insert(token, m_authNow() + seconds * 1000);
    m_issued.append(token);
    ++m_exchanges;
}

void FakeServer::dispatch(QTcpSocket* socket, RecordedRequest request) {
    m_requests.append(request);
    emit requestReceived(request);
    if (auto refused = refusal(request)) {
        respond(socket, *refused);
        return;
    }
    Route* r = route(request);
    if (m_auth && !r && request.path == QLatin1String(tokenPath)) {
        QByteArray token = "tok-" + QByteArray::number(m_issued.size() + 1);
        if (!m_signingSecret.isEmpty()) {
            const qint64 now = m_authNow();
            const QByteArray claims = QByteArray::number(now) + '.' +
                                      QByteArray::number(now + qint64(m_lifetime.count()) * 1000) + '.' +
                                      QByteArray::number(m_issued.size() + 1);
            token = claims + '.' + signature(claims);
        }
        const CannedReply issued = CannedReply::json(QByteArray(R"({"access_token":")") + token + R"(","expires_in":)" +
                                                     QByteArray::number(qint64(m_lifetime.count())) + "}");
        noteIssued(request, issued);
        respond(socket, issued);
        return;
    }
    if (!r && m_unmatched) {
        const CannedReply reply = m_unmatched(request);
        if (reply.openStream) {
            startStream(socket, request, reply.status, reply.contentType);
            return;
        }
        answer(socket, reply);
        return;
    }
    if (!r) {
        respond(socket, CannedReply::json(404, R"({"detail":"Not found"})"));
        return;
    }
    if (r->stream) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r->streamStatus) + ' ' + reasonPhrase(r->streamStatus) +
                          "\r\nContent-Type: " + r->streamType +
                          "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
        socket->write(head);
        socket->flush();
        auto* stream = new FakeStream(socket, request, this);
        m_streams.append(stream);
        emit streamOpened(stream);
        return;
    }
    CannedReply reply;
    if (r->handler) {
        reply = r->handler(request);
    } else if (!r->replies.empty()) {
        reply = r->replies.front();
        if (r->replies.size() > 1)
            r->replies.pop_front();
    }
    noteIssued(request, reply);
    answer(socket, reply);
}

void FakeServer::answer(QTcpSocket* socket, const CannedReply& reply) {
    if (reply.delayMs > 0)
        respondIn(reply.delayMs, socket, reply);
    else
        respond(socket, reply);
}

void FakeServer::respondIn(int ms, QTcpSocket* socket, const CannedReply& reply) {
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(ms, this, [this, guarded, reply] {
        if (guarded)
            respond(guarded, reply);
    });
}

void FakeServer::startStream(QTcpSocket* socket, const RecordedRequest& request, int status, const QByteArray& type) {
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\nContent-Type: " + type +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    socket->flush();
    auto* stream = new FakeStream(socket, request, this);
    m_streams.append(stream);
    emit streamOpened(stream);
}

void FakeServer::respond(QTcpSocket* socket, const CannedReply& reply) {
    if (reply.after && !reply.after()) {
        respondIn(5, socket, reply);
        return;
    }
    if (reply.hang)
        return;
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}
