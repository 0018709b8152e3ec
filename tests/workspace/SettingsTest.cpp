#include "workspace/Settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct SettingsReset : ::testing::Test {
    void SetUp() override {
        for (const auto* key : {"corvaleURL", "ollamaURL", "language", "workspaceLanguage"})
            Settings::remove(QString::fromLatin1(key));
    }
};

struct AddressCase {
    const char* name;
    const char* stored;
    const char* expected; // nullptr: absent
};

class CorvaleAddress : public SettingsReset, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(CorvaleAddress, IsNormalised) {
    const auto& c = GetParam();
    Settings::setValue(QStringLiteral("corvaleURL"), QString::fromUtf8(c.stored));
    const auto url = Settings::corvaleURL();
    if (!c.expected) {
        EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaleAddress,
    ::testing::Values(AddressCase{"Blanks", "   ", Settings::defaultCorvaleURL},
                      AddressCase{"Slashes", "///", Settings::defaultCorvaleURL},
                      AddressCase{"Empty", "", Settings::defaultCorvaleURL},
                      AddressCase{"NoScheme", "  acme.example.com///  ", "https://acme.example.com"},
                      AddressCase{"NoSchemeWithPort", "acme.example.com:8443/", "https://acme.example.com:8443"},
                      AddressCase{"LocalServer", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
                      AddressCase{"PathAndLineBreak", "https://host/corvale/\n", "https://host/corvale"},
                      AddressCase{"Invalid", "http://exa mple.com", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsReset, OllamaAddressFallsBackWhenEmptyOrInvalid) {
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://localhost:11434"));
    Settings::setValue(QStringLiteral("ollamaURL"), QStringLiteral("  "));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://localhost:11434"));
    Settings::setValue(QStringLiteral("ollamaURL"), QStringLiteral("http://exa mple:1"));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://localhost:11434"));
    Settings::setValue(QStringLiteral("ollamaURL"), QStringLiteral(" http://box:9000/ "));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://box:9000/"));
}

TEST_F(SettingsReset, KeysWithSlashesRoundTrip) {
    const QString key = QStringLiteral("thread.https://host/a%2Fb\\c.dorak");
    Settings::setValue(key, QStringLiteral("x"));
    EXPECT_EQ(Settings::stringValue(key), QStringLiteral("x"));
    // Read back from the file, not from the store's cache.
    Settings::useStoreFile(Settings::store().fileName());
    EXPECT_EQ(Settings::stringValue(key), QStringLiteral("x"));
    EXPECT_FALSE(Settings::contains(QStringLiteral("thread.https://host/a/b\\c.dorak")));
    Settings::remove(key);
    EXPECT_FALSE(Settings::contains(key));
}

TEST_F(SettingsReset, TheSettingsFileIsTheUsersAloneAndStaysSo) {
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString previous = Settings::store().fileName();
    QTemporaryDir home;
    const mode_t mask = ::umask(022);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "left open by an earlier run" : "made now");
        const QString path = home.filePath(existed ? QStringLiteral("old.ini") : QStringLiteral("new.ini"));
        if (existed) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.setPermissions(old.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        }
        Settings::useStoreFile(path);
        Settings::setValue(QStringLiteral("corvaleURL"), QStringLiteral("https://corvale.example.com"));
        EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions{});
    }
    ::umask(mask);
    Settings::useStoreFile(previous);
}

TEST_F(SettingsReset, ExplicitLanguageWinsOverWorkspaceLanguage) {
    Settings::setValue(QStringLiteral("workspaceLanguage"), QStringLiteral("et"));
    EXPECT_EQ(Language::current(), AppLanguage::et);
    Settings::setValue(QStringLiteral("language"), QStringLiteral("en"));
    EXPECT_EQ(Language::current(), AppLanguage::en);
    Settings::setValue(QStringLiteral("language"), QStringLiteral("fr")); // unknown: automatic
    EXPECT_EQ(Language::current(), AppLanguage::et);
    EXPECT_EQ(tr2("Yes", "Jah"), QStringLiteral("Jah"));
}

} // namespace
