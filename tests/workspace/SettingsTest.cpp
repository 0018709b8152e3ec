#include "workspace/Settings.h"
#include "support/FakeClock.h"
#include "workspace/ChatSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SettingsReset : ::testing::Test {
    void SetUp() override {
        Settings::remove(SettingsKey::corvaleURL, SettingsKey::ollamaURL, SettingsKey::language,
                         SettingsKey::workspaceLanguage);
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
    Settings::setValue(SettingsKey::corvaleURL, QString::fromUtf8(c.stored));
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
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral("  "));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://localhost:11434"));
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral("http://exa mple:1"));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://localhost:11434"));
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral(" http://box:9000/ "));
    EXPECT_EQ(Settings::ollamaURL().toString(), QStringLiteral("http://box:9000/"));
}

TEST_F(SettingsReset, KeysWithSlashesRoundTrip) {
    const auto key = SettingsKey::thread(QStringLiteral("https://host/a%2Fb\\c"), QStringLiteral("dorak"));
    Settings::setValue(key, QStringLiteral("x"));
    EXPECT_EQ(Settings::value(key), QStringLiteral("x"));
    // Read back from the file, not from the store's cache.
    Settings::useStoreFile(Settings::store().fileName());
    EXPECT_EQ(Settings::value(key), QStringLiteral("x"));
    EXPECT_FALSE(
        Settings::contains(SettingsKey::thread(QStringLiteral("https://host/a/b\\c"), QStringLiteral("dorak"))));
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
        Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://corvale.example.com"));
        EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions{});
    }
    ::umask(mask);
    Settings::useStoreFile(previous);
}

// Settings files the app cannot use: it must start on its defaults at once, write nothing into them, and reach
// no workspace it was not shown until the user has seen why.
struct HostileStoreCase {
    const char* name;
    std::function<void(const QString& path)> make;
    Settings::StoreProblem problem;
};

void PrintTo(const HostileStoreCase& c, std::ostream* os) { *os << c.name; }

class HostileSettingsFile : public ::testing::TestWithParam<HostileStoreCase> {
protected:
    void SetUp() override { m_previous = Settings::store().fileName(); }
    void TearDown() override { Settings::useStoreFile(m_previous); }
    QTemporaryDir m_dir;

private:
    QString m_previous;
};

// What the path is, to tell whether anything replaced or wrote it.
QByteArray looks(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "gone";
    QByteArray out = QByteArray::number(info.st_mode) + ' ' + QByteArray::number(qint64(info.st_size));
    if (S_ISREG(info.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            out += ' ' + file.readAll().left(64);
    }
    return out;
}

TEST_P(HostileSettingsFile, StartsOnDefaultsLeavesTheFileAndWaitsForTheUserBeforeAWorkspace) {
    const HostileStoreCase& c = GetParam();
    if (c.problem == Settings::StoreProblem::unreadable && ::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
    c.make(path);
    const QByteArray before = looks(path);

    Settings::useStoreFile(path);
    EXPECT_EQ(Settings::storeProblem(), c.problem);
    EXPECT_EQ(Settings::storeFilePath(), path);
    EXPECT_EQ(Settings::value(SettingsKey::scale), 1.0);
    Settings::setValue(SettingsKey::isMuted, true);
    EXPECT_TRUE(Settings::value(SettingsKey::isMuted));
    // Written when it can be used, never otherwise.
    if (c.problem == Settings::StoreProblem::none) {
        EXPECT_NE(looks(path), before);
        EXPECT_EQ(Settings::corvaleURL(), QUrl(QString::fromUtf8(Settings::defaultCorvaleURL)));
        return;
    }
    EXPECT_EQ(looks(path), before);

    EXPECT_EQ(Settings::corvaleURL(), std::nullopt);
    Settings::storeProblemSeen();
    EXPECT_EQ(Settings::corvaleURL(), QUrl(QString::fromUtf8(Settings::defaultCorvaleURL)));
    // A new file starts afresh: a problem seen with one file is not seen with the next.
    Settings::useStoreFile(path);
    EXPECT_EQ(Settings::corvaleURL(), std::nullopt);
    // An address the user gives now is theirs.
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://corvale.example.com"));
    EXPECT_EQ(Settings::corvaleURL(), QUrl(QStringLiteral("https://corvale.example.com")));
    EXPECT_EQ(looks(path), before);
}

void writeTo(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileSettingsFile,
    ::testing::Values(
        HostileStoreCase{"AFifo", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
                         Settings::StoreProblem::notAFile},
        HostileStoreCase{"AFolder", [](const QString& p) { QDir().mkpath(p + QStringLiteral("/inside")); },
                         Settings::StoreProblem::notAFile},
        HostileStoreCase{"ALinkToADeviceWithoutEnd",
                         [](const QString& p) { QFile::link(QStringLiteral("/dev/zero"), p); },
                         Settings::StoreProblem::notAFile},
        HostileStoreCase{"FarTooLarge",
                         [](const QString& p) { writeTo(p, "[General]\nscale=2\n" + QByteArray(2 << 20, ';')); },
                         Settings::StoreProblem::tooLarge},
        HostileStoreCase{"Unreadable",
                         [](const QString& p) {
                             writeTo(p, "[General]\nscale=2\n");
                             QFile::setPermissions(p, QFileDevice::WriteOwner);
                         },
                         Settings::StoreProblem::unreadable},
        // A file the app can read is read and written as always.
        HostileStoreCase{"AnOrdinaryFile", [](const QString& p) { writeTo(p, "[General]\nscale=1\n"); },
                         Settings::StoreProblem::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsReset, ExplicitLanguageWinsOverWorkspaceLanguage) {
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("et"));
    EXPECT_EQ(Language::current(), AppLanguage::et);
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(Language::current(), AppLanguage::en);
    Settings::setValue(SettingsKey::language, QStringLiteral("fr")); // unknown: automatic
    EXPECT_EQ(Language::current(), AppLanguage::et);
    EXPECT_EQ(tr2("Yes", "Jah"), QStringLiteral("Jah"));
}

// The settings file as the app wrote it before its keys were typed; the typed keys read it and write
// it again byte for byte, so a user's stored settings survive.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { m_previous = Settings::store().fileName(); }
    void TearDown() override { Settings::useStoreFile(m_previous); }

    static QByteArray earlier() {
        QFile file(QStringLiteral(CORVALE_TEST_SOURCE_DIR "/workspace/fixtures/settings.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString use(const QString& name, const QByteArray& contents = {}) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!contents.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(contents);
        file.close();
        Settings::useStoreFile(path);
        return path;
    }
    static QVariantMap thread() {
        return {{QStringLiteral("id"), QStringLiteral("th_1")},
                {QStringLiteral("used"), QDateTime(QDate(2026, 12, 18), QTime(9, 30), Qt::UTC)}};
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

TEST_F(SettingsFile, AnEarlierFileReadsTheSame) {
    ASSERT_FALSE(earlier().isEmpty());
    use(QStringLiteral("earlier.ini"), earlier());
    EXPECT_TRUE(Settings::value(SettingsKey::isMuted));
    EXPECT_EQ(Settings::value(SettingsKey::scale), 1.5);
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://acme.example/corvale"));
    EXPECT_FALSE(Settings::value(SettingsKey::idleAnimations));
    EXPECT_TRUE(Settings::value(SettingsKey::speakAnswers));
    EXPECT_FALSE(Settings::value(SettingsKey::notifications));
    EXPECT_EQ(Settings::value(SettingsKey::ollamaURL), QStringLiteral("http://box:9000"));
    EXPECT_EQ(Settings::value(SettingsKey::ollamaModel), QStringLiteral("llama3"));
    EXPECT_EQ(Settings::value(SettingsKey::reportModel), QStringLiteral("writer"));
    EXPECT_FALSE(Settings::value(SettingsKey::recordActivity));
    EXPECT_TRUE(Settings::value(SettingsKey::recordWindowTitles));
    EXPECT_EQ(Settings::value(SettingsKey::reportMinutes), 1200);
    EXPECT_EQ(Settings::value(SettingsKey::language), QStringLiteral("et"));
    EXPECT_EQ(Settings::workspaceLanguage(), AppLanguage::en);
    EXPECT_EQ(Settings::value(SettingsKey::lastUsedAgent), QStringLiteral("rulo"));
    EXPECT_EQ(Settings::value(SettingsKey::dayEndOffered), QStringLiteral("2026-12-18"));
    EXPECT_EQ(Settings::value(SettingsKey::characterWindowFrame), QRect(40, 60, 200, 240));
    EXPECT_EQ(Settings::value(ChatSession::threadKey(CorvaleAgent::dorak)), thread());

    // An empty file reads as the defaults the app always had.
    use(QStringLiteral("empty.ini"));
    EXPECT_FALSE(Settings::value(SettingsKey::isMuted));
    EXPECT_EQ(Settings::value(SettingsKey::scale), 1.0);
    EXPECT_EQ(Settings::corvaleURL(), QUrl(QString::fromUtf8(Settings::defaultCorvaleURL)));
    EXPECT_TRUE(Settings::value(SettingsKey::idleAnimations));
    EXPECT_FALSE(Settings::value(SettingsKey::speakAnswers));
    EXPECT_TRUE(Settings::value(SettingsKey::notifications));
    EXPECT_EQ(Settings::ollamaURL(), QUrl(QString::fromUtf8(Settings::defaultOllamaURL)));
    EXPECT_TRUE(Settings::value(SettingsKey::recordActivity));
    EXPECT_FALSE(Settings::value(SettingsKey::recordWindowTitles));
    EXPECT_EQ(Settings::value(SettingsKey::reportMinutes), 1050);
    EXPECT_EQ(Settings::value(SettingsKey::language), QString());
    EXPECT_FALSE(Settings::workspaceLanguage().has_value());
    EXPECT_FALSE(Settings::value(SettingsKey::characterWindowFrame).isValid());
    EXPECT_FALSE(Settings::value(ChatSession::threadKey(CorvaleAgent::dorak)).isValid());
}

TEST_F(SettingsFile, WritingGivesTheEarlierFile) {
    const QString path = use(QStringLiteral("written.ini"));
    Settings::setValue(SettingsKey::isMuted, true);
    Settings::setValue(SettingsKey::scale, 1.5);
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale"));
    Settings::setValue(SettingsKey::idleAnimations, false);
    Settings::setValue(SettingsKey::speakAnswers, true);
    Settings::setValue(SettingsKey::notifications, false);
    Settings::setValue(SettingsKey::ollamaURL, QStringLiteral("http://box:9000"));
    Settings::setValue(SettingsKey::ollamaModel, QStringLiteral("llama3"));
    Settings::setValue(SettingsKey::reportModel, QStringLiteral("writer"));
    Settings::setValue(SettingsKey::recordActivity, false);
    Settings::setValue(SettingsKey::recordWindowTitles, true);
    Settings::setValue(SettingsKey::reportMinutes, 1200);
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("en"));
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("rulo"));
    Settings::setValue(SettingsKey::dayEndOffered, QStringLiteral("2026-12-18"));
    Settings::setValue(SettingsKey::characterWindowFrame, QRect(40, 60, 200, 240));
    ChatSession::remember(QStringLiteral("th_1"), CorvaleAgent::dorak,
                          FakeClock(thread()[QStringLiteral("used")].toDateTime()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier());
}

} // namespace
