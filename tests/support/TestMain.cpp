// Test entry: a QApplication on the offscreen platform and private settings and data folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/KeyStore.h"
#include "workspace/Keychain.h"
#include "workspace/Settings.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Nothing a test writes may touch the user's own settings, key or data.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qunsetenv("CORVALE_DESKTOP_KEY");
#ifdef CORVALE_TEST_CHARACTERS_DIR
    if (qEnvironmentVariableIsEmpty("CORVALE_CHARACTERS_DIR"))
        qputenv("CORVALE_CHARACTERS_DIR", CORVALE_TEST_CHARACTERS_DIR);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvale-tests"));
    Settings::useStoreFile(home.path() + "/settings.ini");
    Settings::registerDefaults();
    // No test reaches the user's keyring unless it asks for the Secret Service itself.
    MemoryKeyStore keys;
    Keychain::useStore(&keys);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
