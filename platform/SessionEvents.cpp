#include "platform/SessionEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace {
constexpr auto login1 = "org.freedesktop.login1";

// The object path of the logind session this process runs in, or empty.
QString ownSessionPath(QDBusConnection& bus) {
    QDBusInterface manager(QString::fromLatin1(login1), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return {};
    manager.setTimeout(2000);
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty()) {
        QDBusReply<QDBusObjectPath> reply = manager.call(QStringLiteral("GetSession"), id);
        if (reply.isValid())
            return reply.value().path();
    }
    QDBusReply<QDBusObjectPath> reply =
        manager.call(QStringLiteral("GetSessionByPID"), static_cast<quint32>(QCoreApplication::applicationPid()));
    return reply.isValid() ? reply.value().path() : QString();
}
} // namespace

SessionEvents::SessionEvents(QObject* parent) : QObject(parent) {
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        m_systemBus = true;
        system.connect(QString::fromLatin1(login1), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
        const QString session = ownSessionPath(system);
        if (!session.isEmpty()) {
            const QString iface = QStringLiteral("org.freedesktop.login1.Session");
            system.connect(QString::fromLatin1(login1), session, iface, QStringLiteral("Lock"), this,
                           SLOT(sessionLocked()));
            system.connect(QString::fromLatin1(login1), session, iface, QStringLiteral("Unlock"), this,
                           SLOT(sessionUnlocked()));
        }
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        m_sessionBus = true;
        // The freedesktop name (KDE, Xfce and others) and GNOME's own; any sender may carry them.
        const struct {
            const char* path;
            const char* iface;
        } savers[] = {{"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
                      {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
                      {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"}};
        for (const auto& s : savers)
            session.connect(QString(), QString::fromLatin1(s.path), QString::fromLatin1(s.iface),
                            QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    }
}

SessionEvents& SessionEvents::system() {
    static SessionEvents events;
    return events;
}

void SessionEvents::prepareForSleep(bool sleeping) {
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}

void SessionEvents::screenSaverActiveChanged(bool active) { setLocked(active); }
void SessionEvents::sessionLocked() { setLocked(true); }
void SessionEvents::sessionUnlocked() { setLocked(false); }

void SessionEvents::setLocked(bool locked) {
    // logind and the screen saver often both report one lock: announce each change once.
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (locked)
        emit this->locked();
    else
        emit unlocked();
}
