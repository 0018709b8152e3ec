#include "workspace/Keychain.h"
#include "platform/KeyStore.h"
#include "support/MemoryKeyStore.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

const QString account = QString::fromUtf8(Keychain::desktopKeyAccount);

class KeychainCopy : public ::testing::Test {
protected:
    void SetUp() override {
        previous = &Keychain::store();
        Keychain::useStore(&keys);
        qunsetenv("CORVALE_DESKTOP_KEY");
        Settings::remove(SettingsKey::language);
    }
    void TearDown() override { Keychain::useStore(previous); }

    MemoryKeyStore keys;
    KeyStore* previous = nullptr;
};

TEST_F(KeychainCopy, LoadBringsTheStoredKeyIntoMemory) {
    keys.items.insert(account, QStringLiteral("stored-key"));
    EXPECT_FALSE(Keychain::read(account).has_value());
    ASSERT_TRUE(QCoro::waitFor(Keychain::load()).has_value());
    EXPECT_EQ(Keychain::read(account).value_or(QString()), QStringLiteral("stored-key"));
    EXPECT_TRUE(CorvaleClient::isConfigured());
}

TEST_F(KeychainCopy, SavingTrimsAndABlankValueRemovesTheItem) {
    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QStringLiteral("  key-1\n"), account)).has_value());
    EXPECT_EQ(keys.items.value(account), QStringLiteral("key-1"));
    EXPECT_EQ(Keychain::read(account).value_or(QString()), QStringLiteral("key-1"));

    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QStringLiteral(" \t\r\n"), account)).has_value());
    EXPECT_FALSE(keys.items.contains(account));
    EXPECT_FALSE(Keychain::read(account).has_value());
    EXPECT_FALSE(CorvaleClient::isConfigured());
}

TEST_F(KeychainCopy, AFailedSaveKeepsTheOldKeyAndSaysSo) {
    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QStringLiteral("old-key"), account)).has_value());
    const int writes = keys.writes;
    keys.failure = QStringLiteral("The keyring is locked");
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    const auto saved = QCoro::waitFor(Keychain::save(QStringLiteral("new-key"), account));
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().contains(QStringLiteral("The keyring is locked")));
    EXPECT_FALSE(saved.error().contains(QStringLiteral("new-key")));
    EXPECT_EQ(keys.writes, writes); // no removal before the write
    EXPECT_EQ(keys.items.value(account), QStringLiteral("old-key"));
    EXPECT_EQ(Keychain::read(account).value_or(QString()), QStringLiteral("old-key"));
}

TEST_F(KeychainCopy, AnUnreachableKeyringIsReportedAndLeavesNoKey) {
    keys.items.insert(account, QStringLiteral("stored-key"));
    keys.failure = QStringLiteral("No keychain service available");
    const auto loaded = QCoro::waitFor(Keychain::load());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().contains(QStringLiteral("No keychain service available")));
    EXPECT_FALSE(Keychain::read(account).has_value());
}

} // namespace
