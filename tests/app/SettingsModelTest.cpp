#include "SettingsFixture.h"

#include "workspace/Language.h"

#include <QCoroSignal>
#include <QTcpServer>
#include <ctime>

namespace {

// ---- connection test ----

struct ConnectionCase {
    const char* name;
    bool withKey;
    int tokenStatus;
    int meStatus;
    QByteArray meBody;
    const char* english;
    const char* estonian;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class ConnectionStatus : public SettingsFixture, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionStatus, ShowsTheOutcomeOfTheCheckInEitherLanguage) {
    const auto& c = GetParam();
    for (const char* language : {"en", "et"}) {
        Settings::setValue(SettingsKey::language, QString::fromUtf8(language));
        workspace.clearRoutes();
        workspace.clearRequests();
        workspace.onJson("POST", "/api/auth/desktop/token", c.tokenStatus, R"({"access_token":"tok"})");
        workspace.onJson("GET", "/api/auth/me", c.meStatus, c.meBody);
        if (c.withKey)
            storeKey(QStringLiteral("cdk_secret"));
        auto model = makeModel();
        EXPECT_EQ(model->corvaleStatus(), tr2("Not connected.", "Pole ühendatud."));

        model->checkConnection(true);
        if (c.withKey) {
            EXPECT_EQ(model->corvaleStatus(), tr2("Checking…", "Kontrollin…"));
        }
        ASSERT_TRUE(settled(*model));
        EXPECT_EQ(model->corvaleStatus(), tr2(c.english, c.estonian)) << language;
        if (!c.withKey) {
            EXPECT_TRUE(workspace.requests().isEmpty()) << "an unconfigured workspace is never asked";
        }
        storeKey({});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStatus,
    ::testing::Values(ConnectionCase{"NotConfigured", false, 200, 200, "{}", "Not connected.", "Pole ühendatud."},
                      ConnectionCase{"Connected", true, 200, 200, R"({"name":"Ann Tamm","email":"ann@example.com"})",
                                     "Connected as Ann Tamm.", "Ühendatud kui Ann Tamm."},
                      ConnectionCase{"ConnectedByEmail", true, 200, 200, R"({"name":"","email":"ann@example.com"})",
                                     "Connected as ann@example.com.", "Ühendatud kui ann@example.com."},
                      ConnectionCase{
                          "KeyEnded", true, 401, 200, "{}",
                          "Corvale disconnected this desktop app. Connect it again from Corvale's Personal settings.",
                          "Corvale katkestas selle töölauarakenduse ühenduse. Ühenda see uuesti Corvale isiklikest "
                          "seadetest."},
                      ConnectionCase{"ErrorText", true, 200, 500, R"({"detail":"Database is down"})",
                                     "Corvale: Database is down", "Corvale: Database is down"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectionCheck : public SettingsFixture {};

TEST_F(ConnectionCheck, OnlyTheNewestCheckWritesTheStatusLine) {
    storeKey(QStringLiteral("cdk_secret"));
    bool releaseFirst = false;
    CannedReply slow = CannedReply::json(R"({"name":"Old","email":"o@x"})");
    slow.after = [&] { return releaseFirst; };
    workspace.on("GET", "/api/auth/me", slow);
    workspace.on("GET", "/api/auth/me", CannedReply::json(R"({"name":"New","email":"n@x"})"));
    auto model = makeModel();

    model->checkConnection(false);
    ASSERT_TRUE(workspace.waitForRequests(2)); // token exchange and the first question
    model->checkConnection(false);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return model->corvaleStatus() == u"Connected as New."; }));
    releaseFirst = true;
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(workspace.count("GET", "/api/auth/me"), 2);
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Connected as New."));
}

// ---- key edits ----

class KeyEdits : public SettingsFixture {};

TEST_F(KeyEdits, AnEditSavesTheKeyThenReconnectsInOrderAndTestsWithTheNewKey) {
    workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ann","email":"a@x"})");
    auto model = makeModel();
    model->setCorvaleKey(QStringLiteral("  cdk_new\n"));
    ASSERT_TRUE(settled(*model));

    EXPECT_EQ(key(), QStringLiteral("cdk_new")) << "saved trimmed";
    EXPECT_EQ(steps, QStringList({"rearm key ended:cdk_new", "restart events", "refresh language", "forget workspace"}))
        << "the key is saved before anything reconnects";
    const auto exchanges = workspace.requests("POST", "/api/auth/desktop/token");
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].header("authorization"), QByteArray("Bearer cdk_new"));
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Connected as Ann."));
    EXPECT_EQ(model->corvaleKey(), QStringLiteral("  cdk_new\n")) << "the field keeps what was typed";
}

TEST_F(KeyEdits, ClearingTheKeyRemovesItAndDisconnectsAtOnce) {
    storeKey(QStringLiteral("cdk_old"));
    auto model = makeModel();
    ASSERT_EQ(model->corvaleKey(), QStringLiteral("cdk_old"));
    model->setCorvaleKey({});
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(key());
    EXPECT_TRUE(keys.items.isEmpty());
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Not connected."));
    EXPECT_TRUE(workspace.requests().isEmpty());
    EXPECT_EQ(steps.size(), 4);
}

TEST_F(KeyEdits, AFailedSaveShowsWhyAndDoesNotReconnect) {
    keys.failure = QStringLiteral("the keyring is locked");
    auto model = makeModel();
    model->setCorvaleKey(QStringLiteral("cdk_x"));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->corvaleStatus(),
              QStringLiteral("The desktop key could not be saved in the keyring: the keyring is locked"));
    EXPECT_FALSE(model->corvaleStatus().contains(QStringLiteral("cdk_x"))) << "never shows the key";
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(workspace.requests().isEmpty());
}

TEST_F(KeyEdits, WithoutTheAppOnlySavesAndTests) {
    auto model = makeModel(/*linked=*/false);
    model->setCorvaleKey(QStringLiteral("cdk_x"));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(key(), QStringLiteral("cdk_x"));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(workspace.count("POST", "/api/auth/desktop/token"), 1);
}

// A keyring that holds each save until the test lets it through.
class GatedKeyStore final : public QObject, public KeyStore {
    Q_OBJECT
public:
    QCoro::Task<ReadResult> read(QString account) override { co_return std::optional<QString>(items.value(account)); }
    QCoro::Task<SaveResult> save(QString value, QString account) override {
        saves << value;
        co_await qCoro(this, &GatedKeyStore::released);
        if (value.isEmpty())
            items.remove(account);
        else
            items.insert(account, value);
        co_return {};
    }
    QHash<QString, QString> items;
    QStringList saves;
signals:
    void released();
};

TEST_F(KeyEdits, TypingWhileASaveRunsSavesTheNewestValueAndReconnectsOnce) {
    GatedKeyStore gated;
    Keychain::useStore(&gated);
    workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ann","email":"a@x"})");
    auto model = makeModel();
    model->setCorvaleKey(QStringLiteral("c"));
    model->setCorvaleKey(QStringLiteral("cd"));
    model->refresh(); // the window shown meanwhile must not put the old stored key back
    EXPECT_EQ(model->corvaleKey(), QStringLiteral("cd"));
    model->setCorvaleKey(QStringLiteral("cdk"));
    EXPECT_EQ(gated.saves, QStringList({"c"}));

    emit gated.released();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return gated.saves.size() == 2; }));
    EXPECT_EQ(gated.saves.last(), QStringLiteral("cdk"));
    EXPECT_TRUE(steps.isEmpty()) << "nothing reconnects with a key that was typed over";
    emit gated.released();
    ASSERT_TRUE(settled(*model));

    EXPECT_EQ(key(), QStringLiteral("cdk"));
    EXPECT_EQ(steps.size(), 4);
    EXPECT_EQ(workspace.requests("POST", "/api/auth/desktop/token").last().header("authorization"),
              QByteArray("Bearer cdk"));
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Connected as Ann."));
    Keychain::useStore(&keys);
}

TEST_F(KeyEdits, RefreshTakesAKeyStoredElsewhereAndReconnectsWithIt) {
    workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ann","email":"a@x"})");
    auto model = makeModel();
    storeKey(QStringLiteral("cdk_from_link"));
    int keyChanged = 0;
    QObject::connect(model.get(), &SettingsModel::corvaleKeyChanged, [&] { ++keyChanged; });
    model->refresh();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->corvaleKey(), QStringLiteral("cdk_from_link"));
    EXPECT_EQ(keyChanged, 1);
    EXPECT_EQ(steps.size(), 4);
    EXPECT_EQ(keys.writes, 1) << "the key already stored is not written again";
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Connected as Ann."));

    steps.clear();
    model->refresh(); // unchanged: a plain re-check
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(KeyEdits, ReturnInTheWorkspaceFieldReconnectsWithoutSavingAKey) {
    storeKey(QStringLiteral("cdk_k"));
    workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ann","email":"a@x"})");
    auto model = makeModel();
    const int writes = keys.writes;
    model->workspaceDidChange();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(keys.writes, writes);
    EXPECT_EQ(steps, QStringList({"rearm key ended:cdk_k", "restart events", "refresh language", "forget workspace"}));
    EXPECT_EQ(model->corvaleStatus(), QStringLiteral("Connected as Ann."));
}

// ---- local models ----

struct ModelsCase {
    const char* name;
    int status;
    QByteArray body;
    QStringList models;
    const char* english;
    const char* estonian;
};

void PrintTo(const ModelsCase& c, std::ostream* os) { *os << c.name; }

class ModelList : public SettingsFixture, public ::testing::WithParamInterface<ModelsCase> {};

TEST_P(ModelList, ListsTheServersChatModelsWithACountedStatus) {
    const auto& c = GetParam();
    ollama.onJson("GET", "/api/tags", c.status, c.body);
    for (const char* language : {"en", "et"}) {
        Settings::setValue(SettingsKey::language, QString::fromUtf8(language));
        auto model = makeModel();
        EXPECT_EQ(model->ollamaStatus(), tr2("Checking…", "Kontrollin…"));
        model->loadOllamaModels();
        ASSERT_TRUE(settled(*model));
        EXPECT_EQ(model->ollamaModels(), c.models);
        EXPECT_EQ(model->ollamaStatus(), tr2(c.english, c.estonian)) << language;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelList,
                         ::testing::Values(ModelsCase{"None",
                                                      200,
                                                      R"({"models":[]})",
                                                      {},
                                                      "Running, but no chat models installed.",
                                                      "Töötab, kuid ühtki vestlusmudelit pole paigaldatud."},
                                           ModelsCase{"One",
                                                      200,
                                                      R"({"models":[{"name":"llama3.2"}]})",
                                                      {"llama3.2"},
                                                      "Running, 1 chat model installed.",
                                                      "Töötab, paigaldatud 1 vestlusmudel."},
                                           ModelsCase{"Two",
                                                      200,
                                                      R"({"models":[{"name":"qwen3"},{"name":"llama3.2"}]})",
                                                      {"qwen3", "llama3.2"},
                                                      "Running, 2 chat models installed.",
                                                      "Töötab, paigaldatud 2 vestlusmudelit."},
                                           ModelsCase{"ServerError",
                                                      500,
                                                      R"({"error":"out of memory"})",
                                                      {},
                                                      "Ollama: out of memory",
                                                      "Ollama: out of memory"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ModelServer : public SettingsFixture {};

TEST_F(ModelServer, AnUnreachableServerEmptiesTheListAndSaysWhere) {
    ollama.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"a"}]})");
    auto model = makeModel();
    model->loadOllamaModels();
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(model->ollamaModels(), QStringList({"a"}));

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    Settings::setValue(SettingsKey::ollamaURL, closed);
    model->loadOllamaModels();
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(model->ollamaModels().isEmpty());
    EXPECT_EQ(model->ollamaStatus(),
              QStringLiteral("Can't reach Ollama at ") + closed + QStringLiteral(". Is it running? (ollama serve)"));
}

// ---- report time ----

struct TimeCase {
    int storedMinutes;
    QTime shown;
    QTime picked;
    int storedAfter;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.storedMinutes << "->" << c.storedAfter; }

class ReportTime : public SettingsFixture, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ReportTime, RoundTripsThroughReportMinutes) {
    const auto& c = GetParam();
    Settings::setValue(SettingsKey::reportMinutes, c.storedMinutes);
    auto model = makeModel();
    EXPECT_EQ(model->reportTime(), QDateTime(QDate(2026, 3, 2), c.shown)) << "today at the stored minute";
    model->setReportTime(QDateTime(QDate(2026, 3, 2), c.picked));
    EXPECT_EQ(Settings::value(SettingsKey::reportMinutes), c.storedAfter);
    EXPECT_EQ(makeModel()->reportTime().time(), c.picked);
}

INSTANTIATE_TEST_SUITE_P(Times, ReportTime,
                         ::testing::Values(TimeCase{1050, QTime(17, 30), QTime(7, 5), 425},
                                           TimeCase{0, QTime(0, 0), QTime(23, 59), 1439},
                                           TimeCase{1439, QTime(23, 59), QTime(0, 0), 0}),
                         [](const auto& info) { return "From" + std::to_string(info.param.storedMinutes); });

class ReportTimeDefault : public SettingsFixture {};

TEST_F(ReportTimeDefault, TheDefaultIsHalfPastFiveAndAnImpossibleMinuteIsNow) {
    auto model = makeModel();
    EXPECT_EQ(model->reportTime().time(), QTime(17, 30));
    EXPECT_EQ(model->dateFromMinutes(24 * 60), clock.now());
    EXPECT_EQ(model->dateFromMinutes(-5), clock.now());
}

TEST_F(ReportTimeDefault, ATimeInTheSpringForwardGapIsTheNextTimeThatExists) {
    // Tallinn moves from 03:00 to 04:00 on the last Sunday of March.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Tallinn");
    ::tzset();
    clock.setNow(QDateTime(QDate(2026, 3, 29), QTime(1, 0)));
    auto model = makeModel();
    const QDateTime at = model->dateFromMinutes(3 * 60 + 30);
    const QDateTime before = model->dateFromMinutes(2 * 60 + 59);
    if (zone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
    EXPECT_EQ(at.date(), QDate(2026, 3, 29));
    EXPECT_EQ(at.time(), QTime(4, 0));
    EXPECT_EQ(before.time(), QTime(2, 59));
}

// ---- login item and window titles ----

class Platform : public SettingsFixture {};

TEST_F(Platform, ARefusedLoginItemShowsWhyAndTurnsTheSwitchBackUntilALaterSuccess) {
    loginItem.failure = LoginItemError{LoginItemError::Kind::createFolder, QStringLiteral("/home/u/.config/autostart")};
    auto model = makeModel();
    ASSERT_FALSE(model->launchAtLogin());
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_EQ(model->launchAtLoginError(),
              QStringLiteral("The autostart folder could not be created: /home/u/.config/autostart"));

    loginItem.failure.reset();
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_TRUE(loginItem.enabled);
    EXPECT_FALSE(model->launchAtLoginError());
    const int changes = loginItem.changes;
    model->setLaunchAtLogin(true); // already so: nothing to do
    EXPECT_EQ(loginItem.changes, changes);
    model->setLaunchAtLogin(false);
    EXPECT_FALSE(loginItem.enabled);
}

TEST_F(Platform, WindowTitlesAreReadableWhereOtherWindowsCanBeSeen) {
    frontmost.visible = false; // a Wayland session
    auto model = makeModel();
    EXPECT_FALSE(model->canReadWindowTitles());
    EXPECT_FALSE(model->recordingLimitation().isEmpty());
    model->setRecordWindowTitles(true);
    EXPECT_TRUE(Settings::value(SettingsKey::recordWindowTitles));
    EXPECT_FALSE(model->canReadWindowTitles()) << "refusal keeps the setting as the user set it";

    frontmost.visible = true;
    int changed = 0;
    QObject::connect(model.get(), &SettingsModel::canReadWindowTitlesChanged, [&] { ++changed; });
    model->refresh();
    EXPECT_TRUE(model->canReadWindowTitles());
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(model->recordingLimitation().isEmpty());
    settled(*model);
}

} // namespace

#include "SettingsModelTest.moc"
