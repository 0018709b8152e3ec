#include "AppFixture.h"

#include "app/SettingsWindow.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Language.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaMethod>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

constexpr quint32 keySpace = 0x20, keyTab = 0xff09, key1 = 0x31;

// Whether anyone listens to a signal of the shared event stream (QObject keeps that question protected).
template <typename... Args> bool isListenedTo(void (CorvaleEvents::*signal)(Args...)) {
    struct Peek : QObject {
        using QObject::isSignalConnected;
    };
    return (CorvaleEvents::shared().*(&Peek::isSignalConnected))(QMetaMethod::fromSignal(signal));
}

// ---- start-up ----

TEST_F(AppTest, StartUpRunsItsStepsInOrderAndLinksAfterIt) {
    makeApp();
    QStringList seen;
    // Each recorder also notes what the earlier steps left behind.
    auto services = appServices();
    app.reset();
    services.registerDefaults = [&] { seen << QStringLiteral("defaults, stage %1").arg(app->stage() != nullptr); };
    services.makeStatusMenu = [&](AppDelegate&) {
        seen << QStringLiteral("status menu, window shown %1").arg(app->window() && app->window()->isVisible());
        return std::unique_ptr<StatusMenu>();
    };
    services.startEvents = [&] {
        seen << QStringLiteral("events after %1 hot keys, callbacks %2")
                    .arg(hotKeys.attempts.size())
                    .arg(isListenedTo(&CorvaleEvents::notificationReceived) && isListenedTo(&CorvaleEvents::keyEnded));
    };
    services.startClipboard = [&] { seen << QStringLiteral("clipboard"); };
    services.refreshLanguage = [&] { seen << QStringLiteral("language"); };
    services.startRecorder = [&] { seen << QStringLiteral("recorder"); };
    app = std::make_unique<AppDelegate>(std::move(services));

    app->open({QUrl(QStringLiteral("onyracorvale://say?text=first"))});
    app->applicationDidFinishLaunching();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("defaults, stage 0"), QStringLiteral("status menu, window shown 1"),
                                 QStringLiteral("events after 6 hot keys, callbacks 1"), QStringLiteral("clipboard"),
                                 QStringLiteral("language"), QStringLiteral("recorder")}));
    EXPECT_TRUE(app->reports().isStarted());
    ASSERT_NE(app->dayEndTimer(), nullptr);
    EXPECT_TRUE(app->dayEndTimer()->isActive());
    EXPECT_EQ(app->dayEndTimer()->interval(), 300'000);

    // A link that comes while launching waits behind the earlier one; nothing runs before start-up returned.
    app->open({QUrl(QStringLiteral("onyracorvale://say?text=second"))});
    EXPECT_TRUE(app->isLaunching());
    EXPECT_EQ(balloonText(), QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->isLaunching());
    EXPECT_EQ(balloonText(), QStringLiteral("second"));

    // Later links run from the event loop, never inside the caller.
    app->open({QUrl(QStringLiteral("onyracorvale://say?text=third"))});
    EXPECT_EQ(balloonText(), QStringLiteral("second"));
    QCoreApplication::processEvents();
    EXPECT_EQ(balloonText(), QStringLiteral("third"));
}

TEST_F(AppTest, WithoutCharactersTheWindowStaysHiddenAndServicesStillStart) {
    auto services = appServices();
    services.hasCharacters = [] { return false; };
    app = std::make_unique<AppDelegate>(std::move(services));
    launch();
    EXPECT_FALSE(app->window()->isVisible());
    EXPECT_EQ(steps,
              (QStringList{QStringLiteral("defaults"), QStringLiteral("status menu"), QStringLiteral("events"),
                           QStringLiteral("clipboard"), QStringLiteral("language"), QStringLiteral("recorder")}));
}

TEST_F(AppTest, WakeRestartsTheStreamThenRefreshesTheTimer) {
    launch();
    steps.clear();
    session.prepareForSleep(true);
    session.prepareForSleep(false);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("restart events"), QStringLiteral("refresh tracker")}));
}

// The keyring answers after start-up: its key connects the stream and the timer then, not at their next check.
TEST_F(AppTest, AKeyLoadedAfterStartUpConnectsAtOnce) {
    launch();
    steps.clear();
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://127.0.0.1:9"));
    app->desktopKeyLoaded();
    EXPECT_TRUE(steps.isEmpty()) << "no key, nothing to connect";
    keys.items.insert(QStringLiteral("Corvale OS Desktop Key"), QStringLiteral("cdk_loaded"));
    ASSERT_TRUE(QCoro::waitFor(Keychain::load()));
    app->desktopKeyLoaded();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("recheck events"), QStringLiteral("refresh tracker")}));
}

// The environment's key is there at start-up, which connects with it; the keyring's answer asks nothing again.
TEST_F(AppTest, AKeyFromTheEnvironmentConnectsOnceAtStartUp) {
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://127.0.0.1:9"));
    qputenv("CORVALE_DESKTOP_KEY", "cdk_environment");
    launch();
    EXPECT_EQ(steps.count(QStringLiteral("events")), 1);
    steps.clear();
    keys.items.insert(QStringLiteral("Corvale OS Desktop Key"), QStringLiteral("cdk_loaded"));
    ASSERT_TRUE(QCoro::waitFor(Keychain::load()));
    app->desktopKeyLoaded();
    EXPECT_TRUE(steps.isEmpty()) << steps.join(u',').toStdString();
}

// A held hot key and a missing keyring are said where the user looks: the settings window's status line, made
// before or after the window.
TEST_F(AppTest, StartUpProblemsShowInTheSettingsStatusLine) {
    hotKeys.taken.insert(keyTab);
    // Standard error has it too, in the app's own logging category.
    static QStringList logged;
    logged.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            const QString category = QString::fromLatin1(context.category ? context.category : "");
            if (type == QtWarningMsg && category.startsWith(u"onyra."))
                logged << category + u' ' + text;
        });
    launch();
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged.front().startsWith(u"onyra.app ")) << logged.front().toStdString();
    EXPECT_TRUE(logged.front().contains(u"Ctrl+Alt+Tab")) << logged.front().toStdString();
    ASSERT_EQ(app->notices().size(), 1);
    EXPECT_TRUE(app->notices().front().contains(QStringLiteral("Ctrl+Alt+Tab")));
    app->openSettings();
    auto* status = app->settingsWindow()->findChild<QLabel*>(QStringLiteral("corvaleStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(app->settingsModel()->corvaleStatus() + u'\n'))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("Ctrl+Alt+Tab")));

    const QString keyring = QStringLiteral("The keyring (Secret Service) cannot be reached: no bus.");
    app->addNotice(keyring);
    app->addNotice(keyring);
    EXPECT_EQ(app->notices().size(), 2) << "each once";
    EXPECT_TRUE(status->text().endsWith(u'\n' + keyring)) << status->text().toStdString();
}

TEST_F(AppTest, TheWindowFrameIsRememberedAcrossLaunches) {
    launch();
    app->window()->setGeometry(120, 140, 100, 100);
    app.reset();
    launch();
    EXPECT_EQ(app->window()->geometry(), QRect(120, 140, 100, 100));
}

TEST_F(AppTest, ASavedFrameOrSizeOutOfBoundsIsNotRestored) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct {
        const char* name;
        std::optional<QRect> frame;
        QVariant scale; // as stored by an older run or by hand, so not always a number
    } cases[] = {
        {"a frame as large as a wall", QRect(0, 0, 30000, 30000), {}},
        {"a frame mostly off the screen", QRect(screen.right() - 10, screen.bottom() - 10, 100, 100), {}},
        {"a frame with no size", QRect(40, 40, 0, 0), {}},
        {"a huge size", {}, 1e9},
        {"a negative size", {}, -2.0},
        {"a size that is not a number", {}, QStringLiteral("big")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        Settings::remove(SettingsKey::characterWindowFrame);
        Settings::remove(SettingsKey::scale);
        if (c.frame)
            Settings::setValue(SettingsKey::characterWindowFrame, *c.frame);
        if (c.scale.isValid())
            Settings::store().setValue(SettingsKey::scale.name, c.scale);
        launch();
        scheduler.advance(2s);
        const QRect frame = app->window()->geometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(frame.size(), QSize(100, 100));
    }
    Settings::remove(SettingsKey::scale);
}

TEST_F(AppTest, TheSettingsWindowOpensWhereTheCharacterDoesNotCoverIt) {
    launch();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Where a centred window would lie under the character, which stays on top.
    app->window()->setGeometry(screen.center().x() + 120, screen.center().y() - 50, 100, 100);
    app->openSettings();
    QCoreApplication::processEvents();
    const QRect settings = app->settingsWindow()->frameGeometry();
    EXPECT_FALSE(settings.intersects(app->window()->frameGeometry()))
        << settings.x() << "," << settings.y() << " " << settings.width() << "x" << settings.height();
    EXPECT_TRUE(screen.contains(settings));
}

TEST_F(AppTest, AConnectionThatGoesThroughClearsTheWarningOfAnEarlierKey) {
    launch();
    FakeWorkspace workspace;
    workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ada","email":"ada@example.com"})");
    workspace.connect();
    app->keyEnded();
    ASSERT_EQ(balloonText(), ClientError::keyEnded().description());
    // The settings window checks the connection as it opens; the check goes through.
    app->openSettings();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return app->settingsModel()->corvaleStatus().startsWith(u"Connected"); }));
    EXPECT_TRUE(appBalloon() == nullptr || !app->stage()->balloonPanel()->isVisible() ||
                balloonText() != ClientError::keyEnded().description());
    // A message shown since is left alone.
    app->stage()->say(QStringLiteral("Hello"));
    app->keyAccepted();
    EXPECT_EQ(balloonText(), QStringLiteral("Hello"));
}

TEST_F(AppTest, AnUnusableSettingsFileIsSaidAndTheDefaultWorkspaceWaitsUntilSettingsAreOpened) {
    const QString previous = Settings::store().fileName();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Settings::useStoreFile(path);
    launch();
    EXPECT_TRUE(balloonText().startsWith(QStringLiteral("Your settings were not loaded: ") + path))
        << balloonText().toStdString();
    EXPECT_EQ(Settings::corvaleURL(), std::nullopt);
    // Opening the settings window, as the balloon's click does, shows the address the app would use.
    app->openSettings();
    EXPECT_EQ(Settings::corvaleURL(), QUrl(QString::fromUtf8(Settings::defaultCorvaleURL)));
    app.reset();
    Settings::useStoreFile(previous);
}

TEST_F(AppTest, QuittingWritesTheOpenActivity) {
    launch();
    steps.clear();
    app->applicationWillTerminate();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("close activity"), QStringLiteral("end services")}));
}

// ---- hot keys ----

TEST_F(AppTest, HotKeysAreCtrlAltAndATakenOneIsSkippedWithoutShiftingIds) {
    hotKeys.taken.insert(keyTab);
    const quint32 first = HotKey::nextID();
    launch();
    EXPECT_EQ(hotKeys.attempts, (QList<quint32>{keySpace, keyTab, key1, key1 + 1, key1 + 2, key1 + 3}));
    ASSERT_EQ(app->shortcuts().size(), 5u);
    EXPECT_EQ(app->shortcuts().front()->id(), first);
    EXPECT_EQ(app->shortcuts().back()->id(), first + 5);
    for (const auto& [id, grab] : hotKeys.grabbed().asKeyValueRange())
        EXPECT_EQ(grab.second, GlobalHotKeys::controlAlt) << id;
    EXPECT_FALSE(hotKeys.press(keyTab));

    // The action runs after the key event, on the main thread.
    ASSERT_TRUE(hotKeys.press(key1 + 2));
    EXPECT_NE(app->stage()->handOverTarget(), std::optional<QString>(QStringLiteral("rulo")));
    QCoreApplication::processEvents();
    scheduler.advance(2s);
    EXPECT_EQ(appOnStage(), QStringLiteral("rulo"));

    // There is no yvra here: nothing happens.
    ASSERT_TRUE(hotKeys.press(key1 + 3));
    QCoreApplication::processEvents();
    scheduler.advance(2s);
    EXPECT_EQ(appOnStage(), QStringLiteral("rulo"));
}

TEST_F(AppTest, CtrlAltSpaceOpensTheChatAndClosesItWhenTheBalloonHasTheKeyboard) {
    launch();
    ASSERT_TRUE(hotKeys.press(keySpace));
    QCoreApplication::processEvents();
    ASSERT_NE(app->stage()->balloonPanel(), nullptr);
    app->stage()->balloonPanel()->activateWindow();
    QCoreApplication::processEvents();
    if (!app->stage()->balloonPanel()->isActiveWindow())
        GTEST_SKIP() << "this platform plugin does not activate windows";
    ASSERT_TRUE(hotKeys.press(keySpace));
    QCoreApplication::processEvents();
    scheduler.advance(2s);
    EXPECT_EQ(app->stage()->balloonPanel(), nullptr);
}

TEST_F(AppTest, HotKeysAreReleasedWithTheApp) {
    launch();
    EXPECT_EQ(hotKeys.grabbed().size(), 6);
    app.reset();
    EXPECT_TRUE(hotKeys.grabbed().isEmpty());
}

// ---- the event stream's callbacks ----

TEST_F(AppTest, AnEndedKeyWarnsOnceUntilTheConnectionChanges) {
    launch();
    emit CorvaleEvents::shared().keyEnded();
    ASSERT_NE(appBalloon(), nullptr);
    const auto state = appBalloon()->state();
    EXPECT_EQ(state.message, ClientError::keyEnded().description());
    EXPECT_EQ(state.status, BalloonStatus::warning);
    EXPECT_EQ(state.hint, std::optional<QString>(QStringLiteral("Click to open Settings ›")));
    app->stage()->closeChat();
    scheduler.advance(2s);

    emit CorvaleEvents::shared().keyEnded();
    EXPECT_EQ(appBalloon(), nullptr);

    // A new key in the settings window re-arms the warning.
    app->openSettings();
    ASSERT_TRUE(app->settingsModel()->appLink());
    app->settingsModel()->appLink()->rearmKeyEnded();
    emit CorvaleEvents::shared().keyEnded();
    ASSERT_NE(appBalloon(), nullptr);
    EXPECT_EQ(appBalloon()->state().message, ClientError::keyEnded().description());
}

TEST_F(AppTest, TheKeyEndedBalloonOpensTheSettingsWhenClicked) {
    launch();
    app->keyEnded();
    ASSERT_NE(appBalloon(), nullptr);
    appBalloon()->textClicked();
    QCoreApplication::processEvents();
    ASSERT_NE(app->settingsWindow(), nullptr);
    EXPECT_TRUE(app->settingsWindow()->isVisible());
}

TEST_F(AppTest, NotificationsShowOnlyWhileTheSettingIsOn) {
    launch();
    CorvaleNotification n;
    n.id = QStringLiteral("n1");
    n.title = QStringLiteral("Invoice approved");
    n.message = QStringLiteral("The March invoice went out.");
    Settings::setValue(SettingsKey::notifications, false);
    emit CorvaleEvents::shared().notificationReceived(n);
    EXPECT_EQ(appBalloon(), nullptr);
    Settings::setValue(SettingsKey::notifications, true);
    emit CorvaleEvents::shared().notificationReceived(n);
    ASSERT_NE(appBalloon(), nullptr);
    EXPECT_TRUE(balloonText().contains(u"The March invoice went out.")) << balloonText().toStdString();
}

// ---- reports ----

TEST_F(AppTest, AnAutomaticFailureIsAnnouncedOnceADayAndAManualOneAlways) {
    launch();
    steps.clear();
    const QDate day = clock.now().date();
    const DailyReport::Result failure = std::unexpected(DailyReport::ReportError::noActivity());
    app->reportFinished(day, failure, true);
    app->reportFinished(day, failure, true);
    app->reportFinished(day, failure, false);
    clock.advance(24h);
    app->reportFinished(day, failure, true);
    app->reportStarted(day, true);
    app->reportStarted(day, false);
    const QString d = day.toString(Qt::ISODate);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("failure ") + d, QStringLiteral("failure ") + d,
                                  QStringLiteral("failure ") + d, QStringLiteral("progress ") + d}));
}

TEST_F(AppTest, AReportAskedForByHandRunsOnceAtATime) {
    launch();
    steps.clear();
    holdReports = true;
    app->generateReport(clock.now());
    app->generateReport(clock.now());
    EXPECT_TRUE(app->reports().isGenerating());
    releaseReports.setSingleShot(true);
    releaseReports.start(0);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !app->reports().isGenerating(); }));
    const QString d = clock.now().date().toString(Qt::ISODate);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("progress ") + d, QStringLiteral("failure ") + d}));
}

TEST_F(AppTest, TheReportsFolderIsMadeAndOpened) {
    launch();
    const QString folder = QDir(AppIdentity::supportPath()).filePath(QStringLiteral("Reports"));
    QDir(folder).removeRecursively();
    const mode_t mask = ::umask(022);
    app->openReportsFolder();
    ::umask(mask);
    EXPECT_TRUE(QDir(folder).exists());
    // The reports are the user's alone, as the activity log is.
    EXPECT_EQ(QFile::permissions(folder) &
                  (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions{});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

// ---- the settings window ----

TEST_F(AppTest, TheSettingsWindowIsMadeOnceAndItsTitleFollowsTheLanguage) {
    launch();
    app->openSettings();
    QWidget* window = app->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Onyra Corvale Agents Settings"));
    window->close();
    app->openSettings();
    EXPECT_EQ(app->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    emit SettingsNotifier::shared().languageDidChange();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Onyra Corvale Agents seaded"));
}

} // namespace
