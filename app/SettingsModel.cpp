#include "app/SettingsModel.h"

#include "activity/ActivityRecorder.h"
#include "activity/OllamaClient.h"
#include "platform/Clock.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Keychain.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"
#include "workspace/TimeTracker.h"

#include <QPointer>

namespace {

const QString& keyAccount() {
    static const QString account = QString::fromUtf8(Keychain::desktopKeyAccount);
    return account;
}

QString storedKey() { return Keychain::read(keyAccount()).value_or(QString()); }

QString describe(const LoginItemError& error) {
    switch (error.kind) {
    case LoginItemError::Kind::badProgramPath:
        return tr2("This program's location cannot be written into an autostart entry: ",
                   "Selle programmi asukohta ei saa automaatkäivituse kirjesse kirjutada: ") +
               error.detail;
    case LoginItemError::Kind::createFolder:
        return tr2("The autostart folder could not be created: ", "Automaatkäivituse kausta ei õnnestunud luua: ") +
               error.detail;
    case LoginItemError::Kind::write:
        return tr2("The autostart entry could not be written: ", "Automaatkäivituse kirjet ei õnnestunud kirjutada: ") +
               error.detail;
    case LoginItemError::Kind::remove:
        return tr2("The autostart entry could not be removed: ", "Automaatkäivituse kirjet ei õnnestunud eemaldada: ") +
               error.detail;
    }
    return error.detail;
}

QString checking() { return tr2("Checking…", "Kontrollin…"); }

} // namespace

SettingsModel::ConnectionSteps SettingsModel::ConnectionSteps::shared() {
    return {[] { CorvaleEvents::shared().restart(); }, [] { Language::refreshWorkspaceLanguage(); },
            [] { TimeTracker::shared().forgetWorkspace(); }};
}

SettingsModel::SettingsModel(Clock& clock, LoginItem& loginItem, ActivityRecorder& recorder, QObject* parent)
    : QObject(parent), m_clock(clock), m_loginItem(loginItem), m_recorder(recorder), m_steps(ConnectionSteps::shared()),
      m_corvaleKey(storedKey()), m_corvaleStatus(tr2("Not connected.", "Pole ühendatud.")),
      m_launchAtLogin(loginItem.isEnabled()), m_ollamaStatus(checking()), m_canReadWindowTitles(recorder.canSeeApps()),
      m_recordWindowTitles(Settings::value(SettingsKey::recordWindowTitles)),
      m_reportTime(dateFromMinutes(Settings::value(SettingsKey::reportMinutes))) {}

SettingsModel::~SettingsModel() = default;

// ---- desktop key and connection ----

void SettingsModel::setCorvaleKey(const QString& key) {
    if (key == m_corvaleKey)
        return;
    m_corvaleKey = key;
    emit corvaleKeyChanged();
    // While a save is in flight, the loop picks the newest value up when it ends.
    if (!m_saving)
        saveKeys();
}

QCoro::Task<> SettingsModel::saveKeys() {
    QPointer self(this);
    m_saving = true;
    for (;;) {
        const QString value = m_corvaleKey;
        // The keyring already holding this value needs no write; the reconnection still runs.
        if (value.trimmed() != storedKey()) {
            const auto saved = co_await Keychain::save(value, keyAccount());
            if (!self)
                co_return;
            if (value != m_corvaleKey)
                continue; // typed on meanwhile: save the newest value
            if (!saved) {
                m_saving = false;
                setCorvaleStatus(saved.error());
                co_return;
            }
        }
        if (value != m_corvaleKey)
            continue;
        break;
    }
    m_saving = false;
    connectionChanged();
}

void SettingsModel::workspaceDidChange() { connectionChanged(); }

void SettingsModel::keyStoredElsewhere() {
    if (m_saving)
        return; // the save in flight ends with its own reconnection
    const QString stored = storedKey();
    if (stored != m_corvaleKey) {
        m_corvaleKey = stored;
        emit corvaleKeyChanged();
    }
    checkConnection(false);
}

void SettingsModel::connectionChanged() {
    if (m_app) {
        if (m_app->rearmKeyEnded)
            m_app->rearmKeyEnded();
        if (m_steps.restartEvents)
            m_steps.restartEvents();
        if (m_steps.refreshLanguage)
            m_steps.refreshLanguage();
        if (m_steps.forgetWorkspace)
            m_steps.forgetWorkspace();
    }
    checkConnection(true);
}

void SettingsModel::checkConnection(bool resetFirst) {
    const quint64 generation = ++m_checkGeneration;
    if (!CorvaleClient::isConfigured()) {
        setCorvaleStatus(tr2("Not connected.", "Pole ühendatud."));
        return;
    }
    setCorvaleStatus(checking());
    runCheck(generation, resetFirst);
}

QCoro::Task<> SettingsModel::runCheck(quint64 generation, bool resetFirst) {
    QPointer self(this);
    ++m_checksRunning;
    if (resetFirst) {
        co_await CorvaleClient::reset();
        if (!self)
            co_return;
    }
    const auto account = co_await CorvaleClient::whoAmI();
    if (!self)
        co_return;
    --m_checksRunning;
    if (generation != m_checkGeneration)
        co_return; // a newer check owns the status line
    if (account) {
        setCorvaleStatus(tr2(QStringLiteral("Connected as ") + account->name + u'.',
                             QStringLiteral("Ühendatud kui ") + account->name + u'.'));
        if (m_app && m_app->connected)
            m_app->connected();
    } else
        setCorvaleStatus(account.error().description());
}

void SettingsModel::setNotices(const QStringList& notices) {
    if (notices == m_notices)
        return;
    m_notices = notices;
    emit corvaleStatusChanged();
}

QString SettingsModel::statusLine() const {
    return m_notices.isEmpty() ? m_corvaleStatus : m_corvaleStatus + u'\n' + m_notices.join(u'\n');
}

void SettingsModel::setCorvaleStatus(const QString& text) {
    if (text == m_corvaleStatus)
        return;
    m_corvaleStatus = text;
    emit corvaleStatusChanged();
}

void SettingsModel::refresh() {
    setCanReadWindowTitles(m_recorder.canSeeApps());
    // A save in flight carries a newer value than the keyring holds yet.
    if (!m_saving) {
        const QString stored = storedKey();
        if (stored != m_corvaleKey) {
            // Changed elsewhere (a connect link): reconnect with it; that check resets the token first.
            m_corvaleKey = stored;
            emit corvaleKeyChanged();
            saveKeys();
        } else {
            checkConnection(false);
        }
    }
    loadOllamaModels();
}

// ---- local models ----

void SettingsModel::loadOllamaModels() {
    if (m_ollamaStatus != checking()) {
        m_ollamaStatus = checking();
        emit ollamaStatusChanged();
    }
    runModelLoad();
}

QCoro::Task<> SettingsModel::runModelLoad() {
    QPointer self(this);
    ++m_loadsRunning;
    const auto models = co_await OllamaClient::models(this);
    if (!self)
        co_return;
    --m_loadsRunning;
    if (!models) {
        setOllama({}, models.error().description());
        co_return;
    }
    const qsizetype n = models->size();
    const QString count = QString::number(n);
    QString status;
    if (n == 0)
        status = tr2("Running, but no chat models installed.", "Töötab, kuid ühtki vestlusmudelit pole paigaldatud.");
    else
        status = tr2(QStringLiteral("Running, ") + count + QStringLiteral(" chat model") +
                         (n != 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" installed."),
                     QStringLiteral("Töötab, paigaldatud ") + count + QStringLiteral(" vestlusmudel") +
                         (n != 1 ? QStringLiteral("it") : QString()) + u'.');
    setOllama(*models, status);
}

void SettingsModel::setOllama(QStringList models, QString status) {
    if (models != m_ollamaModels) {
        m_ollamaModels = std::move(models);
        emit ollamaModelsChanged();
    }
    if (status != m_ollamaStatus) {
        m_ollamaStatus = std::move(status);
        emit ollamaStatusChanged();
    }
}

// ---- login item ----

void SettingsModel::setLaunchAtLogin(bool enabled) {
    if (enabled != m_launchAtLogin) {
        m_launchAtLogin = enabled;
        emit launchAtLoginChanged();
    }
    if (enabled == m_loginItem.isEnabled())
        return;
    const auto changed = enabled ? m_loginItem.enable() : m_loginItem.disable();
    if (changed) {
        setLaunchAtLoginError(std::nullopt);
        return;
    }
    setLaunchAtLoginError(describe(changed.error()));
    // Back to what the system really has.
    const bool real = m_loginItem.isEnabled();
    if (real != m_launchAtLogin) {
        m_launchAtLogin = real;
        emit launchAtLoginChanged();
    }
}

void SettingsModel::setLaunchAtLoginError(std::optional<QString> text) {
    if (text == m_launchAtLoginError)
        return;
    m_launchAtLoginError = std::move(text);
    emit launchAtLoginErrorChanged();
}

// ---- reports ----

void SettingsModel::writeTodaysReport() {
    if (m_app && m_app->generateReport)
        m_app->generateReport(m_clock.now());
}

void SettingsModel::openReportsFolder() {
    if (m_app && m_app->openReportsFolder)
        m_app->openReportsFolder();
}

// ---- window titles and report time ----

QString SettingsModel::recordingLimitation() const { return m_recorder.limitationText(); }

void SettingsModel::setRecordWindowTitles(bool on) {
    Settings::setValue(SettingsKey::recordWindowTitles, on);
    if (on != m_recordWindowTitles) {
        m_recordWindowTitles = on;
        emit recordWindowTitlesChanged();
    }
    if (on && !m_canReadWindowTitles)
        requestWindowTitleAccess();
}

void SettingsModel::requestWindowTitleAccess() {
    // X11 lets any client read window titles, so there is no prompt to show; where they cannot be
    // seen at all (Wayland) no permission would change that.
    setCanReadWindowTitles(m_recorder.canSeeApps());
}

void SettingsModel::setCanReadWindowTitles(bool can) {
    if (can == m_canReadWindowTitles)
        return;
    m_canReadWindowTitles = can;
    emit canReadWindowTitlesChanged();
}

void SettingsModel::setReportTime(const QDateTime& time) {
    const QTime t = time.toLocalTime().time();
    const int minutes = t.isValid() ? t.hour() * 60 + t.minute() : 0;
    Settings::setValue(SettingsKey::reportMinutes, minutes);
    if (time != m_reportTime) {
        m_reportTime = time;
        emit reportTimeChanged();
    }
}

QDateTime SettingsModel::dateFromMinutes(int minutes) const {
    const QDateTime now = m_clock.now().toLocalTime();
    const QTime time(minutes / 60, minutes % 60);
    if (minutes < 0 || !time.isValid())
        return now;
    const QDateTime at(now.date(), time);
    if (at.isValid())
        return at;
    // In a spring-forward gap the day has no such time, and Qt answers an invalid one: take the first minute after
    // the gap, the next time that exists.
    for (QTime later = time.addSecs(60); later > time; later = later.addSecs(60)) {
        const QDateTime next(now.date(), later);
        if (next.isValid())
            return next;
    }
    return now;
}
