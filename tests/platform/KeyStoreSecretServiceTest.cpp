// The real QtKeychain backend against a real Secret Service. scripts/test.sh provides one: a private
// session bus with an unlocked gnome-keyring. Elsewhere the suite skips rather than touch a user's keyring.
#include "QtPrinters.h"
#include "platform/KeyStore.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

namespace {

void expectSaved(const KeyStore::SaveResult& r) { ASSERT_TRUE(r.has_value()) << r.error().toStdString(); }

class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("CORVALE_TEST_KEYRING") != u"1")
            GTEST_SKIP() << "no private keyring: run the suite through scripts/test.sh to test the Secret Service";
        const auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            GTEST_SKIP() << "the private keyring did not start: no Secret Service on the session bus";
        expectSaved(QCoro::waitFor(store.save(QString(), account)));
    }
    void TearDown() override {
        if (!IsSkipped())
            (void)QCoro::waitFor(store.save(QString(), account));
    }

    SecretServiceKeyStore store{QStringLiteral("Onyra Corvale Agents Tests")};
    // One account per test: CTest runs the tests at once against the same keyring.
    const QString account = QStringLiteral("Corvale OS Desktop Key ") +
                            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

std::optional<QString> stored(const KeyStore::ReadResult& r) {
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().toStdString());
    return r ? *r : std::nullopt;
}

TEST_F(SecretService, WritesReplacesAndRemovesTheKey) {
    EXPECT_FALSE(stored(QCoro::waitFor(store.read(account))).has_value());

    expectSaved(QCoro::waitFor(store.save(QStringLiteral("first-key"), account)));
    EXPECT_EQ(stored(QCoro::waitFor(store.read(account))).value_or(QString()), QStringLiteral("first-key"));

    // A second save replaces the item in place.
    expectSaved(QCoro::waitFor(store.save(QStringLiteral("second-key ü"), account)));
    EXPECT_EQ(stored(QCoro::waitFor(store.read(account))).value_or(QString()), QStringLiteral("second-key ü"));
    EXPECT_FALSE(stored(QCoro::waitFor(store.read(QStringLiteral("Another account")))).has_value());

    expectSaved(QCoro::waitFor(store.save(QString(), account)));
    EXPECT_FALSE(stored(QCoro::waitFor(store.read(account))).has_value());
    // Removing what is not there is no failure.
    expectSaved(QCoro::waitFor(store.save(QString(), account)));
}

TEST_F(SecretService, ServicesAreKeptApart) {
    SecretServiceKeyStore other{QStringLiteral("Onyra Corvale Agents Tests Other")};
    expectSaved(QCoro::waitFor(store.save(QStringLiteral("mine"), account)));
    EXPECT_FALSE(stored(QCoro::waitFor(other.read(account))).has_value());
}

TEST_F(SecretService, AnItemThatIsNotUtf8TextIsNoKey) {
    // Written by something else: bytes that do not decode must not turn into a key of replacement marks.
    QKeychain::WritePasswordJob job(QStringLiteral("Onyra Corvale Agents Tests"));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setBinaryData(QByteArray("key-\xff\xfe"));
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    job.start();
    loop.exec();
    ASSERT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
    EXPECT_FALSE(stored(QCoro::waitFor(store.read(account))).has_value());
}

} // namespace
