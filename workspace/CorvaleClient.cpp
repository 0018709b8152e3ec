// The connection core: desktop key, workspace addresses, the token cache and the request funnel.
#include "workspace/CorvaleClient.h"

#include "platform/Broadcast.h"
#include "platform/Clock.h"
#include "platform/LinkOpener.h"
#include "platform/Network.h"
#include "workspace/Keychain.h"
#include "workspace/Settings.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The workspace address as a string: tokens are kept per address and every endpoint hangs off it.
QString addressText(const QUrl& workspace) { return workspace.toString(QUrl::FullyEncoded); }

// Anything below a blank, and DEL, would let a value end a header line or cut it short.
bool hasControlCharacters(const QString& text) {
    return std::ranges::any_of(text, [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

struct HttpReply {
    int status = 0; // 0: not an HTTP reply
    QByteArray body;
};

// Failures below HTTP (connection, time-out, TLS, proxy). Qt also reports 4xx/5xx as reply errors,
// but those carry a status and a body that the caller reads.
bool isTransferFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// What a call whose owner has gone ends with; nobody is left to read its text.
ClientError ownerGone() { return ClientError::transfer(QNetworkReply::OperationCanceledError, QString()); }

QCoro::Task<std::expected<HttpReply, ClientError>> perform(QByteArray method, QUrl url,
                                                           QList<QPair<QByteArray, QByteArray>> headers,
                                                           std::optional<QByteArray> body, int timeoutSeconds,
                                                           const QObject* owner = nullptr) {
    const QPointer<const QObject> ownerAlive(owner);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutSeconds * 1000);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    ReplyPtr reply(body ? sharedNetwork().sendCustomRequest(request, method, *body)
                        : sharedNetwork().sendCustomRequest(request, method));
    abortWithOwner(reply.get(), owner);
    co_await reply.get();

    if (owner && !ownerAlive)
        co_return std::unexpected(ownerGone());
    // Apart from the owner going, only the transfer timeout aborts this reply, which Qt reports as
    // "Operation canceled"; say what it is, so that callers do not mistake it for a deliberate cancel.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        co_return std::unexpected(ClientError::transfer(
            QNetworkReply::TimeoutError, tr2("The connection to Corvale timed out.", "Ühendus Corvalega aegus.")));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply cut off after its status line is as broken as no reply at all.
    if ((!status.isValid() && reply->error() != QNetworkReply::NoError) || isTransferFailure(reply->error()))
        co_return std::unexpected(ClientError::transfer(reply->error(), reply->errorString()));
    co_return HttpReply{status.isValid() ? status.toInt() : 0, reply->readAll()};
}

struct Exchanged {
    QString token;
    double expiresIn = 900;
};

QCoro::Task<ClientResult<Exchanged>> exchange(QUrl workspace) {
    const auto key = CorvaleClient::desktopKey();
    if (!key)
        co_return std::unexpected(ClientError::notConnected());
    if (hasControlCharacters(*key))
        co_return std::unexpected(ClientError::invalidKey());
    const QUrl url(addressText(workspace) + QStringLiteral("/api/auth/desktop/token"), QUrl::StrictMode);
    if (!url.isValid())
        co_return std::unexpected(ClientError::notConnected());

    const QList<QPair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key->toUtf8()}};
    const auto reply = co_await perform(QByteArrayLiteral("POST"), url, headers, std::nullopt, 20);
    if (!reply)
        co_return std::unexpected(reply.error());
    if (reply->status == 401)
        co_return std::unexpected(ClientError::keyEnded());
    if (reply->status < 200 || reply->status > 299)
        co_return std::unexpected(ClientError::api(CorvaleClient::apiError(reply->body, reply->status)));

    const auto doc = QJsonDocument::fromJson(reply->body);
    const QJsonValue token = doc.object().value(QStringLiteral("access_token"));
    // The token goes into every request's header: one that could break the header is no token.
    if (!doc.isObject() || !token.isString() || hasControlCharacters(token.toString()))
        co_return std::unexpected(ClientError::badResponse());
    Exchanged out{token.toString()};
    const QJsonValue expires = doc.object().value(QStringLiteral("expires_in"));
    if (expires.isDouble()) {
        const double seconds = expires.toDouble();
        if (std::isfinite(seconds) && std::floor(seconds) == seconds && std::abs(seconds) < 1e15)
            out.expiresIn = seconds;
    }
    co_return out;
}

} // namespace

// ---- desktop key and addresses ----

std::optional<QString> CorvaleClient::desktopKey() {
    const QString fromEnvironment = qEnvironmentVariable("CORVALE_DESKTOP_KEY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return Keychain::read(QString::fromUtf8(Keychain::desktopKeyAccount));
}

bool CorvaleClient::isConfigured() { return Settings::corvaleURL().has_value() && desktopKey().has_value(); }

std::optional<QUrl> CorvaleClient::dashboardURL(const QString& path) {
    const QUrl direct(path, QUrl::StrictMode);
    if (direct.isValid() && !direct.scheme().isEmpty())
        return direct;
    const auto workspace = Settings::corvaleURL();
    if (!workspace)
        return std::nullopt;
    const QString page = path.startsWith(u'/') ? path : u'/' + path;
    const QUrl url(addressText(*workspace) + page, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void CorvaleClient::openDashboard(const QString& path) {
    if (const auto url = dashboardURL(path))
        LinkOpener::open(*url);
}

QString CorvaleClient::escapeSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QCoro::Task<> CorvaleClient::reset() {
    TokenStore::shared().clear();
    co_return;
}

// ---- token store ----

struct CorvaleClient::TokenStore::Impl {
    struct Cached {
        QString token;
        QString workspace; // the address that issued it
        // Wall time: the workspace's token runs out while the computer sleeps, the monotonic clock does not.
        QDateTime expires;
    };
    std::optional<Cached> cached;
    std::optional<Broadcast<ClientResult<QString>>> pending;
    QString pendingWorkspace;
    int generation = 0;
    Clock* clock = nullptr;

    Clock& now() const { return clock ? *clock : Clock::system(); }
};

namespace {

CorvaleClient::TokenStore::Impl& tokenState() {
    static CorvaleClient::TokenStore::Impl state;
    return state;
}

// One exchange on behalf of the token store; its outcome goes to every caller waiting on `done`,
// but it is kept, and `pending` cleared, only while no clear() has happened since it started.
QCoro::Task<> runExchange(QUrl workspace, int generation, Broadcast<ClientResult<QString>> done) {
    const auto result = co_await exchange(workspace);
    auto& d = tokenState();
    if (d.generation == generation) {
        if (result) {
            const auto lifetime =
                std::chrono::milliseconds(static_cast<qint64>(std::max(result->expiresIn - 60.0, 30.0) * 1000.0));
            d.cached = {result->token, addressText(workspace), d.now().now().addMSecs(lifetime.count())};
        }
        d.pending.reset();
    }
    if (result)
        done.set(result->token);
    else
        done.set(std::unexpected(result.error()));
}

} // namespace

CorvaleClient::TokenStore& CorvaleClient::TokenStore::shared() {
    static TokenStore store;
    return store;
}

void CorvaleClient::TokenStore::setClock(Clock* clock) { tokenState().clock = clock; }

void CorvaleClient::TokenStore::clear() {
    auto& d = tokenState();
    d.cached.reset();
    d.pending.reset(); // its waiters still get its outcome; the generation keeps it from being stored
    ++d.generation;
}

QCoro::Task<ClientResult<QString>> CorvaleClient::TokenStore::token() {
    const auto workspace = Settings::corvaleURL();
    if (!workspace)
        co_return std::unexpected(ClientError::notConnected());
    co_return co_await token(*workspace);
}

QCoro::Task<ClientResult<QString>> CorvaleClient::TokenStore::token(QUrl workspace) {
    auto& d = tokenState();
    const QString address = addressText(workspace);
    // A copy: co_return of a named member would move the token out of the cache.
    if (d.cached && d.cached->workspace == address && d.cached->expires > d.now().now())
        co_return QString(d.cached->token);
    if (d.cached && d.cached->workspace != address)
        d.cached.reset();
    // An exchange for another address must neither hand its token to this one nor be kept.
    if (d.pending && d.pendingWorkspace != address)
        clear();
    Broadcast<ClientResult<QString>> waiting;
    if (d.pending) {
        waiting = *d.pending;
    } else {
        d.pending = waiting;
        d.pendingWorkspace = address;
        runExchange(workspace, d.generation, waiting); // may finish at once, e.g. without a key
    }
    co_return co_await waiting.wait();
}

// ---- request funnel ----

QCoro::Task<ClientResult<QByteArray>> CorvaleClient::send(QString method, QString path, std::optional<QByteArray> data,
                                                          QString contentType, int timeoutSeconds,
                                                          const QObject* owner) {
    const QPointer<const QObject> ownerAlive(owner);
    // Read once: the token and the request both belong to this address, even if it changes meanwhile.
    const auto workspace = Settings::corvaleURL();
    if (!workspace)
        co_return std::unexpected(ClientError::notConnected());
    bool retried = false;
    for (;;) {
        const auto token = co_await TokenStore::shared().token(*workspace);
        if (!token)
            co_return std::unexpected(token.error());
        // Nobody is left to read the answer of a request not yet sent.
        if (owner && !ownerAlive)
            co_return std::unexpected(ownerGone());
        const QUrl url(addressText(*workspace) + path, QUrl::StrictMode);
        if (!url.isValid())
            co_return std::unexpected(ClientError::notConnected());

        QList<QPair<QByteArray, QByteArray>> headers{
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()}};
        if (data)
            headers.append({QByteArrayLiteral("Content-Type"), contentType.toUtf8()});
        const auto reply = co_await perform(method.toUtf8(), url, headers, data, timeoutSeconds, owner);
        if (!reply)
            co_return std::unexpected(reply.error());
        if (reply->status == 401 && !retried) {
            TokenStore::shared().clear();
            retried = true;
            continue;
        }
        if (reply->status >= 200 && reply->status <= 299)
            co_return reply->body;
        co_return std::unexpected(ClientError::api(apiError(reply->body, reply->status)));
    }
}

QString CorvaleClient::apiError(const QByteArray& body, int status) {
    const auto doc = QJsonDocument::fromJson(body);
    const QJsonValue field = doc.isObject() ? doc.object().value(QStringLiteral("detail")) : QJsonValue();
    const std::optional<QString> detail = field.isString() ? std::optional(field.toString()) : std::nullopt;
    const QString fallback = QStringLiteral("Corvale: HTTP ") + QString::number(status);
    switch (status) {
    case 403:
        return detail.value_or(fallback);
    case 429:
        return tr2("Corvale is busy; try again in a moment.", "Corvale on hõivatud, proovi hetke pärast uuesti.");
    default:
        return detail ? QStringLiteral("Corvale: ") + *detail : fallback;
    }
}
