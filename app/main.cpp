#include "activity/ActivityRecorder.h"
#include "activity/DailyReportScheduler.h"
#include "characters/CharacterSheet.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "platform/Clock.h"
#include "platform/SignalHandler.h"
#include "stage/StageViewController.h"
#include "workspace/Keychain.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <xcb/xcb.h>

namespace {

void say(const QString& text) { std::fprintf(stderr, "onyra-corvale-agents: %s\n", qPrintable(text)); }

// Qt aborts when the X display it is given does not answer, so look first.
bool displayAnswers() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return ok;
}

// Start-up after the event loop runs: whatever is missing is said once, and the app goes on with the rest.
QCoro::Task<> start(bool headless) {
    if (headless)
        say(tr2("no X display can be reached; running without a character on screen.",
                "X-ekraaniga ei saa ühendust; töötan ilma tegelaseta ekraanil."));
    const auto loaded = co_await Keychain::load();
    if (!loaded)
        say(loaded.error() + QString::fromUtf8(loaded.error().endsWith(u'.') ? " " : ". ") +
            tr2("The desktop key can still be given in the environment variable CORVALE_DESKTOP_KEY.",
                "Töölaua võtme saab endiselt anda keskkonnamuutujas CORVALE_DESKTOP_KEY."));
}

// The character window centred on the main screen at the size of the character it will show first.
void centre(CharacterWindow& window) {
    const QStringList& ids = CharacterSheet::available();
    QSize size(1, 1);
    if (!ids.isEmpty()) {
        const QString last = Settings::stringValue(QStringLiteral("lastUsedAgent"));
        if (const auto sheet = CharacterSheet::named(ids.contains(last) ? last : ids.first())) {
            double scale = Settings::doubleValue(QStringLiteral("scale"));
            if (!(scale > 0))
                scale = 1;
            size = QSize(qRound(sheet->definition().width * scale), qRound(sheet->definition().height * scale));
        }
    }
    QRect frame(QPoint(), size);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    window.setGeometry(frame);
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !displayAnswers()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        headless = true;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::displayName));
    QApplication::setDesktopFileName(QStringLiteral("onyra-corvale-agents"));
    // A background companion: no main window, and closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    Settings::registerDefaults();
    start(headless);

    // The stage and its window live as long as the app; the stage goes first, since its player animates the
    // view the window holds.
    CharacterWindow window;
    StageViewController stage;
    window.setWindowTitle(QString::fromUtf8(AppIdentity::displayName));
    stage.install(window);
    const QPointer<StageViewController> weakStage(&stage);
    window.hasPixel = [weakStage, &window](QPoint p) {
        if (!weakStage)
            return false;
        CharacterView* view = weakStage->characterView();
        return view && view->hasPixel(view->mapFrom(&window, p));
    };
    window.figureShape = [weakStage] {
        return weakStage && weakStage->characterView() ? weakStage->characterView()->opaqueRegion() : QRegion();
    };
    window.onFileDrag = [weakStage](bool active) {
        if (!weakStage)
            return;
        weakStage->isFileDragActive = active;
        if (!active)
            weakStage->areFilesOver = false;
        weakStage->updateDropZone();
    };
    centre(window);
    if (!CharacterSheet::available().isEmpty()) {
        window.show();
        window.raise();
    }

    // The open stretch of activity is written whether the app quits or is told to stop.
    auto& recorder = ActivityRecorder::shared();
    recorder.start();
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&recorder] { recorder.closeCurrent(Clock::system().now()); });
    SignalHandler terminate;
    QObject::connect(&terminate, &SignalHandler::terminateRequested, &app, &QCoreApplication::quit);

    DailyReportScheduler reports;
    reports.start();
    return app.exec();
}
