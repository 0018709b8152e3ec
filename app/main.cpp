#include "app/AppDelegate.h"
#include "app/Log.h"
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
#include <optional>
#include <string_view>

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

QCoro::Task<> loadKeys(QPointer<AppDelegate> delegate) {
    const auto loaded = co_await Keychain::load();
    if (!loaded) {
        const QString text = loaded.error() + QString::fromUtf8(loaded.error().endsWith(u'.') ? " " : ". ") +
                             tr2("The desktop key can still be given in the environment variable CORVALE_DESKTOP_KEY.",
                                 "Töölaua võtme saab endiselt anda keskkonnamuutujas CORVALE_DESKTOP_KEY.");
        qCWarning(appLog).noquote() << text;
        if (delegate)
            delegate->addNotice(text);
    } else if (delegate)
        delegate->desktopKeyLoaded();
}

void usage() {
    std::printf("%s", qPrintable(tr2("Usage: onyra-corvale-agents [OPTION] [onyracorvale:LINK...]\n"
                                     "Starts Onyra Corvale Agents, or hands the links to the copy already running.\n"
                                     "\n"
                                     "  -h, --help     show this help and exit\n"
                                     "      --version  show the version and exit\n",
                                     "Kasutus: onyra-corvale-agents [VALIK] [onyracorvale:LINK...]\n"
                                     "Käivitab Onyra Corvale Agentsi või annab lingid juba töötavale koopiale.\n"
                                     "\n"
                                     "  -h, --help     näita seda abi ja lõpeta\n"
                                     "      --version  näita versiooni ja lõpeta\n")));
}

// The options are answered before anything starts (no display is needed for them); none: the app runs.
std::optional<int> answerOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help") {
            usage();
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", AppIdentity::displayName, CORVALE_VERSION);
            return 0;
        }
        if (argument.starts_with('-')) {
            say(tr2("unknown option: ", "tundmatu valik: ") + QString::fromLocal8Bit(argv[i]) +
                tr2(" (see --help)", " (vaata --help)"));
            return 2;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answerOptions(argc, argv))
        return *answered;
    HeapTrim::configure();
    // Qt aborts when the X display it is given does not answer, so look first. Without one a Wayland session
    // serves when Qt can speak to it; a companion nobody can see is no use, so otherwise the app ends.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !DisplayProbe::xDisplayAnswers()) {
        if (!DisplayProbe::waylandDisplayAnswers()) {
            say(tr2("no X display can be reached (DISPLAY is unset or does not answer) and no Wayland session "
                    "either; the app needs a desktop to show its character on.",
                    "X-ekraaniga ei saa ühendust (DISPLAY puudub või ei vasta) ega ole ka Waylandi seanssi; "
                    "rakendus vajab tegelase näitamiseks töölauda."));
            return 1;
        }
        if (!DisplayProbe::waylandPlatformInstalled()) {
            say(tr2(
                "no X display can be reached, and this Wayland session needs Qt's Wayland platform, which is not "
                "installed (on Debian: the package qt6-wayland).",
                "X-ekraaniga ei saa ühendust ja selle Waylandi seansi jaoks on vaja Qt Waylandi platvormi, mis pole "
                "paigaldatud (Debianis: pakett qt6-wayland)."));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "wayland");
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
    loadKeys(&delegate);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
