#include "workspace/Language.h"
#include "FakeServer.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

class WorkspaceLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        if (QLocale::system().language() == QLocale::Estonian)
            GTEST_SKIP() << "these cases assume a system language other than Estonian";
        Settings::remove(SettingsKey::language);
        Settings::remove(SettingsKey::workspaceLanguage);
        Settings::setValue(SettingsKey::corvaleURL, server.baseUrl());
        connection = QObject::connect(&SettingsNotifier::shared(), &SettingsNotifier::languageDidChange,
                                      [this] { ++announced; });
    }
    void TearDown() override {
        QObject::disconnect(connection);
        Settings::remove(SettingsKey::corvaleURL);
        Settings::remove(SettingsKey::language);
        Settings::remove(SettingsKey::workspaceLanguage);
    }
    void company(int status, const QByteArray& body) {
        server.clearRoutes();
        server.onJson("GET", "/api/company", status, body);
    }

    FakeServer server;
    QMetaObject::Connection connection;
    int announced = 0;
};

TEST_F(WorkspaceLanguage, StoresItAndAnnouncesTheChangeOnce) {
    company(200, R"({"name":"Acme","language":"et"})");
    EXPECT_EQ(Language::current(), AppLanguage::en);
    QCoro::waitFor(Language::fetchWorkspaceLanguage());
    EXPECT_EQ(Settings::workspaceLanguage(), AppLanguage::et);
    EXPECT_EQ(Language::current(), AppLanguage::et);
    EXPECT_EQ(announced, 1);

    const auto request = server.requests().value(0);
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_TRUE(request.header("authorization").isEmpty());

    QCoro::waitFor(Language::fetchWorkspaceLanguage()); // the same answer again
    EXPECT_EQ(server.count("GET", "/api/company"), 2);
    EXPECT_EQ(announced, 1);
}

TEST_F(WorkspaceLanguage, AnythingButA200WithAKnownLanguageChangesNothing) {
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("en"));
    const std::pair<int, QByteArray> replies[] = {
        {201, R"({"language":"et"})"},
        {500, R"({"language":"et"})"},
        {200, R"({"language":"fi"})"},
        {200, R"({"language":5})"},
        {200, R"(["et"])"},
        {200, "not json"},
    };
    for (const auto& [status, body] : replies) {
        company(status, body);
        QCoro::waitFor(Language::fetchWorkspaceLanguage());
        EXPECT_EQ(Settings::workspaceLanguage(), AppLanguage::en) << status << ' ' << body.toStdString();
    }
    EXPECT_EQ(server.count("GET", "/api/company"), int(std::size(replies)));
    EXPECT_EQ(announced, 0);
}

TEST_F(WorkspaceLanguage, AnExplicitChoiceStoresButDoesNotAnnounce) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    company(200, R"({"language":"et"})");
    QCoro::waitFor(Language::fetchWorkspaceLanguage());
    EXPECT_EQ(Settings::workspaceLanguage(), AppLanguage::et);
    EXPECT_EQ(Language::current(), AppLanguage::en);
    EXPECT_EQ(announced, 0);
}

TEST_F(WorkspaceLanguage, RefreshReturnsAtOnceAndAHangUpIsQuiet) {
    CannedReply dropped;
    dropped.drop = true;
    server.on("GET", "/api/company", dropped);
    Language::refreshWorkspaceLanguage();
    EXPECT_TRUE(server.requests().isEmpty()); // nothing has been sent while the caller still runs
    ASSERT_TRUE(server.waitForRequests(1));
    QCoro::waitFor(Language::fetchWorkspaceLanguage());
    EXPECT_FALSE(Settings::workspaceLanguage().has_value());
    EXPECT_EQ(announced, 0);
}

} // namespace
