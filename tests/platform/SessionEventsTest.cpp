#include "platform/SessionEvents.h"

#include "support/FakeServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

namespace {

// Counts how often each signal came.
struct Counts {
    int sleep = 0, wake = 0, locked = 0, unlocked = 0;
    explicit Counts(SessionEvents& e) {
        QObject::connect(&e, &SessionEvents::willSleep, [this] { ++sleep; });
        QObject::connect(&e, &SessionEvents::didWake, [this] { ++wake; });
        QObject::connect(&e, &SessionEvents::locked, [this] { ++locked; });
        QObject::connect(&e, &SessionEvents::unlocked, [this] { ++unlocked; });
    }
};

TEST(SessionEvents, SleepWakeAndLockAreAnnouncedOnce) {
    SessionEvents events;
    Counts n(events);
    events.prepareForSleep(true);
    events.prepareForSleep(false);
    // logind and the screen saver often report the same lock.
    events.sessionLocked();
    events.screenSaverActiveChanged(true);
    EXPECT_TRUE(events.isLocked());
    events.screenSaverActiveChanged(false);
    events.sessionUnlocked();
    EXPECT_EQ(n.sleep, 1);
    EXPECT_EQ(n.wake, 1);
    EXPECT_EQ(n.locked, 1);
    EXPECT_EQ(n.unlocked, 1);
}

TEST(SessionEvents, HearsTheScreenSaverOnTheSessionBus) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    SessionEvents events;
    Counts n(events);
    QDBusConnection sender = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("saver"));
    ASSERT_TRUE(sender.isConnected());
    for (const auto& [path, iface] : {std::pair{"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
                                      std::pair{"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}}) {
        for (bool active : {true, false}) {
            QDBusMessage message =
                QDBusMessage::createSignal(QLatin1String(path), QLatin1String(iface), QStringLiteral("ActiveChanged"));
            message << active;
            ASSERT_TRUE(sender.send(message));
            ASSERT_TRUE(FakeServer::waitUntil([&] { return events.isLocked() == active; }));
        }
    }
    EXPECT_EQ(n.locked, 2);
    EXPECT_EQ(n.unlocked, 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
}

} // namespace
