#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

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

    enum class Role { primary, handedOver, failed };
    // Becomes the running instance, or gives `arguments` to the one that runs. `failed`: neither worked (the
    // app then runs on its own, as before there was a hand-over).
    Role claim(const QStringList& arguments);

    QString socketPath() const;
    QString lockPath() const;

signals:
    // Arguments a later launch handed over; main thread.
    void received(const QStringList& arguments);

private:
    bool handOver(const QStringList& arguments) const;
    bool listen();
    void accept();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
