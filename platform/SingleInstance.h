#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;

// One running app per user. The first launch holds a lock file and listens on a local socket beside it, both in
// the user's runtime folder; a later launch hands its arguments (the links it was opened with) to the running one
// and should then exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live; empty means the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // `tooLong`: a copy runs and the arguments exceed what a hand-over carries; `unreachable`: a copy runs but
    // does not take them. Neither may become a second app. `failed`: whether a copy runs cannot be told (the
    // folder is not the user's alone, the lock cannot be made).
    enum class Role { primary, handedOver, failed, tooLong, unreachable };
    // Becomes the running instance, or gives `arguments` to the one that runs.
    Role claim(const QStringList& arguments);

    // The user's runtime folder when it is theirs alone, else a folder under their own cache folder.
    static QString defaultFolder();
    // Whether the arguments fit into one hand-over.
    static bool fits(const QStringList& arguments);
    // A handed-over message; nothing when it is malformed.
    static std::optional<QStringList> decode(const QByteArray& data);

    QString socketPath() const;
    QString lockPath() const;

signals:
    // Arguments a later launch handed over; main thread.
    void received(const QStringList& arguments);

private:
    bool answers() const;
    bool handOver(const QStringList& arguments) const;
    bool listen();
    void accept();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
