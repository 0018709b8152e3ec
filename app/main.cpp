#include "app/FirstCharacter.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Without any display the app still runs its background services.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("onyra-corvale-agents: no display found; running without a character on screen.\n", stderr);
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::displayName));
    QApplication::setQuitOnLastWindowClosed(false);
    Settings::registerDefaults();
    const auto character = showFirstCharacter();
    return app.exec();
}
