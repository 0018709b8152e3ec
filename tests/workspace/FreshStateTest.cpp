// Every test starts from the same state, whatever ran before it. The first case leaves state behind;
// when the suite runs whole, the second finds none of it (run alone, it checks the start-up state).
#include "support/MemoryKeyStore.h"
#include "workspace/Keychain.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

const QString account = QString::fromUtf8(Keychain::desktopKeyAccount);

TEST(FreshState, ATestLeavesSettingsKeysAndLanguageBehind) {
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("et"));
    Settings::setValue(SettingsKey::scale, 1.5);
    ASSERT_TRUE(QCoro::waitFor(Keychain::save(QStringLiteral("left-behind"), account)));
    qputenv("CORVALE_DESKTOP_KEY", "left-behind");
    EXPECT_EQ(Language::current(), AppLanguage::et);
}

TEST(FreshState, TheNextTestStartsWithoutAnyOfIt) {
    EXPECT_TRUE(Settings::store().allKeys().isEmpty());
    EXPECT_EQ(Settings::value(SettingsKey::scale), 1.0); // the registered default
    EXPECT_EQ(Language::current(), AppLanguage::en);
    EXPECT_FALSE(Keychain::read(account));
    auto* keys = dynamic_cast<MemoryKeyStore*>(&Keychain::store());
    ASSERT_TRUE(keys) << "a test must never reach the user's keyring";
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_EQ(keys->writes, 0);
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("CORVALE_DESKTOP_KEY"));
}

} // namespace
