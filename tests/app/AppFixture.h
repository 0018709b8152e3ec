#pragma once

// An application delegate over the stage fixture's characters, fake clock and scheduler, fake hot keys, a
// keyring in memory, and recorders in place of the shared services, so that start-up runs without touching
// the desktop, the workspace or the activity log.

#include "activity/DailyReportScheduler.h"
#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "platform/KeyStore.h"
#include "platform/SessionEvents.h"
#include "stage/StageFixture.h"
#include "support/FakeDesktopInput.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FakeWorkspace.h"
#include "support/MemoryKeyStore.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Keychain.h"

#include "support/NextSignal.h"
#include <QCoroTask>
#include <QStringList>
#include <QTimer>

class AppTest : public stagefix::StageTest {
protected:
    void SetUp() override {
        Settings::remove(SettingsKey::lastUsedAgent, SettingsKey::scale, SettingsKey::speakAnswers,
                         SettingsKey::isMuted, SettingsKey::language, SettingsKey::corvaleURL,
                         SettingsKey::notifications, SettingsKey::characterWindowFrame);
        Settings::setValue(SettingsKey::idleAnimations, false);
        previousKeys = &Keychain::store();
        Keychain::useStore(&keys);
        writeCharacters();
        library = std::make_unique<CharacterLibrary>(folder.path());
    }

    void TearDown() override {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoro::waitFor(CorvaleClient::reset());
        qunsetenv("CORVALE_DESKTOP_KEY");
        Keychain::useStore(previousKeys);
        Settings::remove(SettingsKey::corvaleURL, SettingsKey::language, SettingsKey::notifications,
                         SettingsKey::characterWindowFrame);
    }

    // Every shared service is a recorder that writes its name into `steps`.
    AppDelegate::Services appServices() {
        AppDelegate::Services s;
        s.clock = &clock;
        s.reports = std::make_unique<DailyReportScheduler>(clock, [this](QDate day) { return writeReport(day); });
        s.hotKeys = &hotKeys;
        s.session = &session;
        s.makeStage = [this] { return std::make_unique<StageViewController>(stageServices()); };
        s.makeWindow = [this] {
            return std::make_unique<CharacterWindow>(std::make_unique<FakeDesktopInput>(), clock);
        };
        s.hasCharacters = [this] { return !library->available().isEmpty(); };
        auto record = [this](const char* name) { return [this, name] { steps << QString::fromLatin1(name); }; };
        s.registerDefaults = record("defaults");
        s.makeStatusMenu = [this](AppDelegate&) {
            steps << QStringLiteral("status menu");
            return std::unique_ptr<StatusMenu>();
        };
        s.startEvents = record("events");
        s.recheckEvents = record("recheck events");
        s.refreshTracker = record("refresh tracker");
        s.startClipboard = record("clipboard");
        s.refreshLanguage = record("language");
        s.startRecorder = record("recorder");
        s.closeActivity = record("close activity");
        s.endServices = record("end services");
        s.connection = {record("restart events"), record("refresh language"), record("forget workspace")};
        // Answers at once with `answer`, or, while `holdAnswers` is set, when the test calls `answerWith`.
        s.confirm = [this](const AppDelegate::Confirmation& c, AppDelegate::Answer reply) {
            questions.push_back(c);
            if (holdAnswers)
                pendingAnswer = std::move(reply);
            else
                reply(answer);
        };
        s.open = [this](const QUrl& url) { opened << url; };
        s.showReportProgress = [this](StageViewController&, QDate day) {
            steps << QStringLiteral("progress ") + day.toString(Qt::ISODate);
        };
        s.showReport = [this](StageViewController&, const DailyReport::Result& result, QDate day) {
            steps << (result ? QStringLiteral("report ") : QStringLiteral("failure ")) + day.toString(Qt::ISODate);
        };
        return s;
    }

    // A report that fails; while `holdReports` is set it waits until `releaseReports` fires.
    QCoro::Task<DailyReport::Result> writeReport(QDate) {
        if (holdReports)
            co_await nextSignal(&releaseReports, &QTimer::timeout); // or the fixture goes
        co_return std::unexpected(DailyReport::ReportError::noActivity());
    }
    bool holdReports = false;
    QTimer releaseReports;

    void makeApp() { app = std::make_unique<AppDelegate>(appServices()); }
    // Start-up and the block it posts; the character's Show runs to its end.
    void launch() {
        if (!app)
            makeApp();
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        scheduler.advance(std::chrono::seconds(1));
    }

    BalloonView* appBalloon() const {
        StageViewController* s = app ? app->stage() : nullptr;
        return s && s->balloonPanel() ? s->balloonPanel()->balloon() : nullptr;
    }
    QString balloonText() const { return appBalloon() ? appBalloon()->state().message : QString(); }
    QString appOnStage() const {
        StageViewController* s = app ? app->stage() : nullptr;
        return s && s->player().sheet() ? s->player().sheet()->id() : QString();
    }

    MemoryKeyStore keys;
    KeyStore* previousKeys = nullptr;
    FakeGlobalHotKeys hotKeys;
    SessionEvents session;
    QStringList steps;
    std::vector<AppDelegate::Confirmation> questions;
    bool answer = true;
    bool holdAnswers = false;
    AppDelegate::Answer pendingAnswer;
    void answerWith(bool yes) { std::exchange(pendingAnswer, {})(yes); }
    QList<QUrl> opened;
    std::unique_ptr<AppDelegate> app;
};
