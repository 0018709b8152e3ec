#include "app/AppDelegate.h"
#include "app/UrlCommands.h"
#include "platform/DisplayProbe.h"
#include "platform/HeapTrim.h"
#include "platform/SingleInstance.h"
#include "workspace/Keychain.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <cstdio>

namespace {

void say(const QString& text) { std::fprintf(stderr, "onyra-corvale-agents: %s\n", qPrintable(text)); }

// The onyracorvale: links among the program's arguments (the desktop passes them through %u); others are ignored.
QList<QUrl> links(const QStringList& arguments) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().toLower() == QLatin1StringView(LinkCommands::scheme))
            urls.append(url);
    }
    return urls;
}

QCoro::Task<> loadKeys(bool headless, QPointer<AppDelegate> delegate) {
    if (headless)
        say(tr2("no X display can be reached; running without a character on screen.",
                "X-ekraaniga ei saa ühendust; töötan ilma tegelaseta ekraanil."));
    const auto loaded = co_await Keychain::load();
    if (!loaded)
        say(loaded.error() + QString::fromUtf8(loaded.error().endsWith(u'.') ? " " : ". ") +
            tr2("The desktop key can still be given in the environment variable CORVALE_DESKTOP_KEY.",
                "Töölaua võtme saab endiselt anda keskkonnamuutujas CORVALE_DESKTOP_KEY."));
    else if (delegate)
        delegate->desktopKeyLoaded();
}

} // namespace

int main(int argc, char** argv) {
    HeapTrim::configure();
    bool headless = false;
    // Qt aborts when the X display it is given does not answer, so look first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !DisplayProbe::xDisplayAnswers()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        headless = true;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::displayName));
    QApplication::setDesktopFileName(QStringLiteral("onyra-corvale-agents"));
    // A background companion: no main window, and closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments().mid(1);
    // One app per user: a second launch (a clicked onyracorvale: link) hands its links over and ends.
    SingleInstance instance;
    switch (instance.claim(arguments)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::tooLong:
        say(tr2("the link is too long to hand to the running app; it was not opened.",
                "link on töötavale rakendusele edasiandmiseks liiga pikk; seda ei avatud."));
        return 2;
    case SingleInstance::Role::unreachable:
        say(tr2("the app is already running but did not take the link; it was not opened.",
                "rakendus juba töötab, kuid ei võtnud linki vastu; seda ei avatud."));
        return 2;
    case SingleInstance::Role::failed:
        say(tr2("could not check for a running copy of the app; starting anyway.",
                "ei saanud kontrollida, kas rakendus juba töötab; käivitun siiski."));
        break;
    case SingleInstance::Role::primary:
        break;
    }

    AppDelegate delegate;
    delegate.open(links(arguments));
    QObject::connect(&instance, &SingleInstance::received, &delegate,
                     [&delegate](const QStringList& handed) { delegate.open(links(handed)); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });

    // The keyring answers over D-Bus, after start-up has begun: the loaded key then starts what waits for it.
    loadKeys(headless, &delegate);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
