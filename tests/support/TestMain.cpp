// Test entry: an application object on the offscreen platform and private settings and data folders.
#include <gtest/gtest.h>

#ifdef CORVALE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "MemoryKeyStore.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Keychain.h"
#include "workspace/Settings.h"

namespace {

// Every test starts from the same state whatever ran before it: no stored settings (so the language
// follows the pinned locale), an empty keyring, no desktop key in the environment and no cached token.
class FreshState final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        Settings::store().clear();
        Settings::store().sync();
        qunsetenv("CORVALE_DESKTOP_KEY");
        m_keys.items.clear();
        m_keys.failure.reset();
        m_keys.writes = 0;
        Keychain::useStore(&m_keys);
        CorvaleClient::TokenStore::shared().clear();
        CorvaleClient::TokenStore::shared().setClock(nullptr);
    }

private:
    // No test reaches the user's keyring unless it asks for the Secret Service itself.
    MemoryKeyStore m_keys;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The system language decides the texts when no setting does; it must not be the developer's.
    qputenv("LC_ALL", "C.UTF-8");
    QTemporaryDir home;
    // Nothing a test writes may touch the user's own settings, key or data.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
#ifdef CORVALE_TEST_CHARACTERS_DIR
    if (qEnvironmentVariableIsEmpty("CORVALE_CHARACTERS_DIR"))
        qputenv("CORVALE_CHARACTERS_DIR", CORVALE_TEST_CHARACTERS_DIR);
#endif
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("corvale-tests"));
    Settings::useStoreFile(home.path() + "/settings.ini");
    Settings::registerDefaults();
    ::testing::InitGoogleTest(&argc, argv);
    // The listener list owns it; it runs before each test's fixture is made.
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return RUN_ALL_TESTS();
}
