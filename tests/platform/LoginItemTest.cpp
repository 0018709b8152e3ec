#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct LoginItemTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/autostart"); }
};

TEST_F(LoginItemTest, EnablingWritesAnEntryThatStartsTheProgramAndDisablingRemovesIt) {
    AutostartLoginItem item(QStringLiteral("/opt/onyra/bin/onyra-corvale-agents"), folder());
    EXPECT_FALSE(item.isEnabled());

    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.filePath(), folder() + "/onyra-corvale-agents.desktop");
    EXPECT_EQ(readAll(item.filePath()), QByteArray("[Desktop Entry]\n"
                                                   "Type=Application\n"
                                                   "Name=Onyra Corvale Agents\n"
                                                   "Exec=\"/opt/onyra/bin/onyra-corvale-agents\"\n"
                                                   "Terminal=false\n"
                                                   "X-GNOME-Autostart-enabled=true\n"));
    ASSERT_TRUE(item.enable()); // again: the same file, no error
    EXPECT_TRUE(item.isEnabled());

    ASSERT_TRUE(item.disable());
    EXPECT_FALSE(QFile::exists(item.filePath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.disable()); // nothing left to remove is no failure
}

TEST_F(LoginItemTest, DefaultFolderIsTheUsersAutostartFolder) {
    AutostartLoginItem item(QStringLiteral("/usr/bin/x"));
    EXPECT_EQ(item.filePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                   "/autostart/onyra-corvale-agents.desktop");
}

TEST_F(LoginItemTest, AnEntrySwitchedOffByTheDesktopCountsAsDisabled) {
    AutostartLoginItem item(QStringLiteral("/usr/bin/x"), folder());
    ASSERT_TRUE(item.enable());
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        QFile file(item.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nExec=/usr/bin/x\n") + line + "\n");
        file.close();
        EXPECT_FALSE(item.isEnabled()) << line;
    }
}

struct Quoting {
    const char* name;
    const char* path;
    const char* exec; // as written in the file; empty: refused
};

void PrintTo(const Quoting& c, std::ostream* os) { *os << c.name; }

class ExecQuoting : public ::testing::TestWithParam<Quoting> {};

TEST_P(ExecQuoting, PathIsOneArgumentWhateverItHolds) {
    const auto& c = GetParam();
    const auto exec = AutostartLoginItem::execArgument(QString::fromUtf8(c.path));
    if (*c.exec == '\0') {
        EXPECT_FALSE(exec);
        return;
    }
    ASSERT_TRUE(exec);
    EXPECT_EQ(*exec, QString::fromUtf8(c.exec));
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
                         ::testing::Values(Quoting{"plain", "/usr/bin/app", "\"/usr/bin/app\""},
                                           Quoting{"spaces", "/home/a b/My Apps/app", "\"/home/a b/My Apps/app\""},
                                           Quoting{"shellish", "/x/$(rm -rf ~);`id`|&<>*?#'",
                                                   "\"/x/\\\\$(rm -rf ~);\\\\`id\\\\`|&<>*?#'\""},
                                           Quoting{"quote", "/x/a\"b", "\"/x/a\\\\\"b\""},
                                           Quoting{"backslash", "/x/a\\b", "\"/x/a\\\\\\\\b\""},
                                           Quoting{"percent", "/x/100%u", "\"/x/100%%u\""},
                                           Quoting{"unicode", "/home/jüri/äpp", "\"/home/jüri/äpp\""},
                                           Quoting{"newline", "/x/a\nExec=evil", ""}, Quoting{"tab", "/x/a\tb", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, BadProgramPathOrUnwritableFolderFailsAndLeavesNothing) {
    AutostartLoginItem relative(QStringLiteral("bin/app"), folder());
    auto result = relative.enable();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LoginItemError::Kind::badProgramPath);
    EXPECT_FALSE(QFile::exists(relative.filePath()));

    AutostartLoginItem injected(QStringLiteral("/x/a\nX-Evil=1"), folder());
    ASSERT_FALSE(injected.enable());

    // A file where the folder should be.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartLoginItem blocked(QStringLiteral("/usr/bin/app"), folder());
    result = blocked.enable();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LoginItemError::Kind::createFolder);
    EXPECT_FALSE(blocked.isEnabled());
}

} // namespace
