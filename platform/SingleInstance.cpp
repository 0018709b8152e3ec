#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int attempts = 20; // while a first launch is still setting up its socket
constexpr int attemptPauseMs = 100;
constexpr qint64 largestMessage = 64 * 1024; // a few links; anything larger is not ours

constexpr quint32 mostArguments = 256;

QByteArray encode(const QStringList& arguments) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << arguments;
    return data;
}

// The lock and the socket are only as private as their folder. One that another user owns or may write into (a
// name squatted in /tmp) could hold their socket posing as the running app, which would be handed our links and
// the desktop key a connect link carries.
bool isPrivateFolder(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {
    if (m_folder.isEmpty())
        m_folder = defaultFolder();
}

QString SingleInstance::defaultFolder() {
    // Qt's stand-in for a missing runtime folder is a name in /tmp that anyone could have made first; one under
    // the user's own cache folder is theirs alone.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty() && isPrivateFolder(runtime))
            return runtime;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("onyra-corvale-agents"));
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& data) {
    // The count and every length are checked against what is there before anything is allocated.
    QDataStream in(data);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > mostArguments)
        return std::nullopt;
    QStringList arguments;
    for (quint32 i = 0; i < count; ++i) {
        quint32 bytes = 0;
        in >> bytes;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        if (bytes == 0xffffffffu) {
            arguments.append(QString());
            continue;
        }
        if (bytes % 2 != 0 || bytes > static_cast<quint64>(data.size() - in.device()->pos()))
            return std::nullopt;
        QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        for (QChar& c : text) {
            quint16 unit = 0;
            in >> unit;
            c = QChar(unit);
        }
        arguments.append(std::move(text));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return arguments;
}

bool SingleInstance::fits(const QStringList& arguments) { return encode(arguments).size() <= largestMessage; }

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
        QFile::remove(socketPath());
    }
}

QString SingleInstance::socketPath() const {
    return QDir(m_folder).filePath(QStringLiteral("onyra-corvale-agents.socket"));
}
QString SingleInstance::lockPath() const {
    return QDir(m_folder).filePath(QStringLiteral("onyra-corvale-agents.lock"));
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments) {
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        ::mkdir(QFile::encodeName(m_folder).constData(), S_IRWXU); // whatever the umask would let others do
    }
    if (!isPrivateFolder(m_folder))
        return Role::failed;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto lock = std::make_unique<QLockFile>(lockPath());
        lock->setStaleLockTime(0); // a lock whose process is gone is stale whatever its age
        const bool locked = lock->tryLock(0);
        if (!locked && lock->error() != QLockFile::LockFailedError)
            return Role::failed;
        // The lock file can go while its copy runs (the runtime folder's clean-up takes files nobody touches): a
        // copy that answers on the socket is the running app all the same. Only the lock's holder listens, so
        // nothing else can start answering between this look and taking the socket over.
        if (locked && !answers()) {
            m_lock = std::move(lock);
            return listen() ? Role::primary : Role::failed;
        }
        // A copy runs: from here on this launch never becomes a second one.
        if (!fits(arguments))
            return Role::tooLong;
        if (handOver(arguments))
            return Role::handedOver;
        QThread::msleep(attemptPauseMs);
    }
    return Role::unreachable;
}

bool SingleInstance::answers() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.abort();
    return true;
}

bool SingleInstance::handOver(const QStringList& arguments) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    const QByteArray data = encode(arguments);
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << static_cast<quint32>(data.size());
    socket.write(frame + data);
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return false;
    // The running instance answers once it has the whole message.
    if (!socket.waitForReadyRead(connectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    // The lock is ours, so a socket file left behind belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket)
                return;
            if (socket->bytesAvailable() < 4)
                return;
            quint32 size = 0;
            QDataStream(socket->peek(4)) >> size;
            if (size > largestMessage) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
                return;
            socket->read(4);
            const std::optional<QStringList> arguments = decode(socket->read(size));
            socket->write("k");
            socket->flush();
            // Delivered from the event loop once this handler has returned: what the links do may show a window,
            // and the socket may be gone by then.
            if (arguments)
                QMetaObject::invokeMethod(
                    this, [this, handed = *arguments] { emit received(handed); }, Qt::QueuedConnection);
        });
    }
}
