#include "workspace/CorvaleEvents.h"

#include "platform/Clock.h"
#include "platform/Network.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Settings.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
constexpr auto unconfiguredWait = 30s;
constexpr auto keyEndedWait = 600s;
constexpr int firstBackoff = 2;
constexpr int longestBackoff = 60;
// A slice of a large read: at most this many bytes, and no more once this much time went by.
constexpr qsizetype sliceBytes = 16 * 1024;
constexpr qsizetype pieceBytes = 2 * 1024;
constexpr qint64 sliceNs = 4'000'000;
} // namespace

// One open response with its own parser. Shared while bytes are being parsed, so a handler
// that restarts the stream mid-chunk drops the connection without freeing the parser under it.
struct CorvaleEvents::Connection {
    quint64 generation = 0;
    QPointer<QObject> receiver;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<SseParser> parser;
    bool headSeen = false;
    bool ok = false; // a 2xx head arrived
    // Read but not yet parsed, from `parsed` on; the body's end waits for them.
    QByteArray unread;
    qsizetype parsed = 0;
    bool ended = false;

    ~Connection() {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, receiver, nullptr);
        reply->abort();
        reply->deleteLater();
    }
};

CorvaleEvents& CorvaleEvents::shared() {
    static CorvaleEvents events;
    return events;
}

CorvaleEvents::CorvaleEvents(QObject* parent) : QObject(parent), m_clock(&Clock::system()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CorvaleEvents::tick);
    m_slices.setSingleShot(true);
    connect(&m_slices, &QTimer::timeout, this, [this] {
        if (const std::shared_ptr<Connection> connection = m_connection)
            work(connection);
    });
}

CorvaleEvents::~CorvaleEvents() = default;

void CorvaleEvents::setClock(Clock* clock) { m_clock = clock ? clock : &Clock::system(); }

std::optional<std::chrono::seconds> CorvaleEvents::currentWait() const {
    if (m_state != State::waiting)
        return std::nullopt;
    return m_waitLength;
}

void CorvaleEvents::start() {
    if (m_running)
        return;
    m_running = true;
    ++m_generation;
    m_backoff = firstBackoff;
    step();
}

void CorvaleEvents::restart() {
    cancel();
    [](QPointer<CorvaleEvents> self) -> QCoro::Task<> {
        co_await CorvaleClient::reset();
        if (self)
            self->start();
    }(this);
}

void CorvaleEvents::stop() { cancel(); }

void CorvaleEvents::cancel() {
    m_running = false;
    ++m_generation;
    m_timer.stop();
    m_slices.stop();
    m_state = State::stopped;
    m_connection.reset();
}

void CorvaleEvents::recheckConfiguration() {
    if (m_state != State::waiting || !m_waitingForConfiguration || !CorvaleClient::isConfigured())
        return;
    m_timer.stop();
    m_state = State::connecting;
    step();
}

void CorvaleEvents::step() {
    m_waitingForConfiguration = false;
    if (!m_running)
        return;
    if (!CorvaleClient::isConfigured()) {
        wait(unconfiguredWait);
        m_waitingForConfiguration = true;
        return;
    }
    listen();
}

void CorvaleEvents::wait(std::chrono::seconds duration) {
    m_waitingForConfiguration = false;
    m_state = State::waiting;
    m_waitLength = duration;
    m_deadline = m_clock->monotonic() + duration;
    m_timer.start(duration);
}

void CorvaleEvents::tick() {
    if (m_state != State::waiting)
        return;
    const auto now = m_clock->monotonic();
    if (now < m_deadline) {
        m_timer.start(m_deadline - now);
        return;
    }
    m_timer.stop();
    m_state = State::connecting;
    step();
}

void CorvaleEvents::listen() {
    m_state = State::connecting;
    open(m_generation);
}

QCoro::Task<> CorvaleEvents::open(quint64 generation) {
    QPointer<CorvaleEvents> self(this);
    // The address is read first and the token asked for that address, so a workspace changed
    // during the exchange never receives another workspace's token.
    const auto workspace = Settings::corvaleURL();
    if (!workspace) {
        failed(ClientError::notConnected());
        co_return;
    }
    auto token = co_await CorvaleClient::TokenStore::shared().token(*workspace);
    if (!self || generation != m_generation)
        co_return;
    if (!token) {
        failed(token.error());
        co_return;
    }
    const QUrl url(workspace->toString(QUrl::FullyEncoded) + QStringLiteral("/api/events/stream"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        failed(ClientError::notConnected());
        co_return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json, text/event-stream");
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setTransferTimeout(int(m_idleTimeout.count()));

    auto connection = std::make_shared<Connection>();
    connection->generation = generation;
    connection->receiver = this;
    connection->parser = std::make_unique<SseParser>(
        [this, generation](const QString& event, const QString& data) {
            dispatch(event, data);
            // A handler may have restarted the stream: the rest of this body is stale.
            return generation == m_generation;
        },
        m_limits);
    connection->reply = sharedNetwork().get(request);
    m_connection = connection;
    QNetworkReply* reply = connection->reply;
    const std::weak_ptr<Connection> weak = connection;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, weak] {
        if (auto c = weak.lock())
            onHead(c);
    });
    connect(reply, &QIODevice::readyRead, this, [this, weak] {
        if (auto c = weak.lock())
            onBytes(c);
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak] {
        if (auto c = weak.lock())
            onFinished(c);
    });
}

void CorvaleEvents::onHead(const std::shared_ptr<Connection>& connection) {
    if (connection->headSeen || !connection->reply)
        return;
    const QVariant status = connection->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    connection->headSeen = true;
    const int code = status.toInt();
    connection->ok = code >= 200 && code <= 299;
    if (connection->ok) {
        // A healthy stream that later goes quiet must not keep the back-off growing.
        m_backoff = firstBackoff;
        m_state = State::connected;
    }
}

void CorvaleEvents::onBytes(const std::shared_ptr<Connection>& connection) {
    onHead(connection);
    if (!connection->reply)
        return;
    const QByteArray bytes = connection->reply->readAll();
    if (!connection->ok)
        return;
    connection->unread.append(bytes);
    if (connection == m_connection && !m_slices.isActive())
        work(connection);
}

void CorvaleEvents::receive(const QByteArray& bytes) {
    if (!m_connection || !m_connection->ok)
        return;
    const std::shared_ptr<Connection> connection = m_connection;
    connection->unread.append(bytes);
    if (!m_slices.isActive())
        work(connection);
}

void CorvaleEvents::work(const std::shared_ptr<Connection>& connection) {
    QElapsedTimer spent;
    spent.start();
    const quint64 generation = connection->generation;
    const qsizetype stop = std::min(connection->unread.size(), connection->parsed + sliceBytes);
    m_folding = true;
    bool goOn = true;
    while (goOn && connection->parsed < stop) {
        const qsizetype piece = std::min(pieceBytes, stop - connection->parsed);
        goOn = connection->parser->feed(QByteArrayView(connection->unread).sliced(connection->parsed, piece));
        connection->parsed += piece;
        if (spent.nsecsElapsed() >= sliceNs)
            break;
    }
    m_folding = false;
    deliverHeldText();
    // A handler restarted or stopped the stream: the rest of this body is stale.
    if (!goOn || generation != m_generation || connection != m_connection)
        return;
    if (connection->parsed < connection->unread.size()) {
        m_slices.start(0);
        return;
    }
    connection->unread.clear();
    connection->parsed = 0;
    if (connection->ended)
        finish(connection);
}

void CorvaleEvents::onFinished(const std::shared_ptr<Connection>& connection) {
    if (connection->generation != m_generation || !connection->reply)
        return;
    if (connection->reply->bytesAvailable() > 0) {
        onBytes(connection);
        if (connection->generation != m_generation || !connection->reply)
            return;
    }
    // The body's end counts only once every event before it was handled.
    connection->ended = true;
    if (connection->unread.isEmpty())
        finish(connection);
}

void CorvaleEvents::finish(const std::shared_ptr<Connection>& connection) {
    if (connection->generation != m_generation || !connection->reply)
        return;
    onHead(connection);
    QNetworkReply* reply = connection->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    m_connection.reset();

    if (status == 401) {
        CorvaleClient::reset(); // the next attempt exchanges the desktop key afresh
        failed(ClientError::api(QStringLiteral("Stream refused")));
    } else if (status >= 200 && status <= 299) {
        if (error == QNetworkReply::NoError)
            succeeded();
        else
            failed(ClientError::transfer(error, errorText));
    } else if (status == 0 && error != QNetworkReply::NoError) {
        failed(ClientError::transfer(error, errorText));
    } else {
        failed(ClientError::api(QStringLiteral("HTTP %1").arg(status)));
    }
}

void CorvaleEvents::succeeded() {
    m_backoff = firstBackoff;
    backOff();
}

void CorvaleEvents::failed(const ClientError& error) {
    if (!m_running)
        return;
    if (error.kind == ClientError::Kind::keyEnded) {
        const quint64 generation = m_generation;
        emit keyEnded();
        if (generation == m_generation)
            wait(keyEndedWait);
        return;
    }
    backOff();
}

void CorvaleEvents::backOff() {
    const auto length = std::chrono::seconds(m_backoff);
    m_backoff = std::min(m_backoff * 2, longestBackoff);
    wait(length);
}

void CorvaleEvents::dispatch(const QString& event, const QString& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    // A held text goes out before anything that is not more of it.
    if (m_heldTurn && (event != u"agent.progress" || Json::string(object.value(u"kind")) != QStringLiteral("delta") ||
                       Json::string(object.value(u"turnId")) != m_heldTurn)) {
        const quint64 generation = m_generation;
        deliverHeldText();
        if (generation != m_generation)
            return; // its listener restarted the stream: this event belongs to the stale body
    }
    if (event == u"corvale.event") {
        if (Json::string(object.value(u"type")) != QStringLiteral("notification.created"))
            return;
        const QJsonValue payload = object.value(u"data");
        if (!payload.isObject())
            return;
        const auto notification = CorvaleNotification::fromJson(payload.toObject());
        if (!notification)
            return;
        emit notificationReceived(*notification);
    } else if (event == u"agent.progress") {
        dispatchProgress(object);
    }
}

void CorvaleEvents::dispatchProgress(const QJsonObject& object) {
    const auto turnId = Json::string(object.value(u"turnId"));
    if (!turnId)
        return;
    const auto it = turnListeners.find(*turnId);
    if (it == turnListeners.end())
        return;
    const auto kind = Json::string(object.value(u"kind"));
    if (!kind)
        return;
    // The handler is copied before it runs: it may remove its own listener, or restart the stream.
    std::function<void(const TurnProgress&)> handler = it->handler;
    if (!handler)
        return;
    if (*kind == u"delta") {
        const auto text = Json::string(object.value(u"text"));
        if (!text)
            return;
        const qsizetype length = it->text.size();
        qsizetype cut = length;
        if (const auto offset = Json::integer(object.value(u"offset")))
            cut = qsizetype(std::clamp<qint64>(*offset, 0, length));
        // Offsets count UTF-16 units; a cut inside a surrogate pair keeps the lone half, so that
        // later offsets still line up with the workspace's text.
        // In place: the stored text stays unshared between events, so appending does not copy it.
        it->text.truncate(cut);
        it->text += *text;
        if (m_folding) {
            m_heldTurn = *turnId;
            return;
        }
        handler(TurnProgress::textSoFar(it->text));
    } else if (*kind == u"done") {
        const auto text = Json::string(object.value(u"text"));
        if (text && !text->isEmpty())
            handler(TurnProgress::textSoFar(*text));
    } else if (*kind == u"tool") {
        const auto tool = Json::string(object.value(u"tool"));
        if (Json::string(object.value(u"state")) == QStringLiteral("started") && tool)
            handler(TurnProgress::tool(*tool));
    } else if (*kind == u"options") {
        const auto choices = ChatChoice::list(object.value(u"options"));
        if (!choices.isEmpty())
            handler(TurnProgress::choices(choices));
    }
}

void CorvaleEvents::deliverHeldText() {
    const std::optional<QString> turnId = std::exchange(m_heldTurn, std::nullopt);
    if (!turnId)
        return;
    const auto it = turnListeners.constFind(*turnId);
    if (it == turnListeners.constEnd() || !it->handler)
        return;
    const std::function<void(const TurnProgress&)> handler = it->handler;
    handler(TurnProgress::textSoFar(it->text));
}
