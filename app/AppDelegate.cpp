#include "app/AppDelegate.h"

#include "activity/ActivityRecorder.h"
#include "activity/DailyReportScheduler.h"
#include "app/Log.h"
#include "app/SettingsWindow.h"
#include "app/StatusMenu.h"
#include "app/UrlCommands.h"
#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterSheet.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "characters/ClipboardWatcher.h"
#include "platform/Clock.h"
#include "platform/GlobalHotKeys.h"
#include "platform/LinkOpener.h"
#include "platform/LoginItem.h"
#include "platform/Network.h"
#include "platform/PrivateFiles.h"
#include "platform/SessionEvents.h"
#include "platform/SignalHandler.h"
#include "stage/StageViewController.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"
#include "workspace/TimeTracker.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Keys of the six hot keys (X keysyms): Space, Tab and the digits 1 to 4.
constexpr quint32 keySpace = 0x20;
constexpr quint32 keyTab = 0xff09;
constexpr quint32 keyDigit1 = 0x31;

// Remembers the window's frame under its autosave name whenever it moves or changes size.
class FrameAutosave : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->width() > 1 && w->height() > 1)
                Settings::setValue(SettingsKey::characterWindowFrame, w->geometry());
        }
        return false;
    }
};

// The largest window a character may need: its largest side at four times its size.
constexpr int largestFrameSide = static_cast<int>(CharacterLibrary::largestSide) * 4;
constexpr double smallestScale = 0.25;
constexpr double largestScale = 4;

// A saved frame of a sane size, moved wholly onto the screen it mostly lies on; none when no screen holds any of
// it. A frame written by an older run, by hand or for a screen that has gone would otherwise leave the character
// where it cannot be seen or make a window the size of a wall.
std::optional<QRect> restorable(const QRect& frame) {
    if (!frame.isValid() || frame.width() > largestFrameSide || frame.height() > largestFrameSide)
        return std::nullopt;
    const QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = static_cast<qint64>(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return std::nullopt;
    const QRect area = best->geometry();
    QRect kept = frame;
    kept.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    kept.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    return kept;
}

// The frame moved beside the character (right, left, below, above), kept on the screen; the place that overlaps it
// least, the centre first when nothing does.
QRect besideCharacter(const QRect& frame, const QRect& character, const QRect& screen) {
    constexpr int gap = 16;
    const auto keep = [&screen](QRect r) {
        r.moveLeft(std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - r.height())));
        return r;
    };
    const QRect centred = keep(frame);
    const QRect candidates[] = {
        centred,
        keep(centred.translated(character.right() + 1 + gap - centred.left(), 0)),
        keep(centred.translated(character.left() - gap - centred.right() - 1, 0)),
        keep(centred.translated(0, character.bottom() + 1 + gap - centred.top())),
        keep(centred.translated(0, character.top() - gap - centred.bottom() - 1)),
    };
    QRect best = centred;
    qint64 least = -1;
    for (const QRect& c : candidates) {
        const QRect common = c.intersected(character);
        const qint64 overlap = common.isEmpty() ? 0 : static_cast<qint64>(common.width()) * common.height();
        if (least < 0 || overlap < least) {
            least = overlap;
            best = c;
        }
    }
    return best;
}

// A stored size outside what the form offers by far goes back to the default.
void checkScale() {
    if (!Settings::contains(SettingsKey::scale))
        return;
    // One that is no number at all reads as zero.
    const double scale = Settings::value(SettingsKey::scale);
    if (!std::isfinite(scale) || scale < smallestScale || scale > largestScale)
        Settings::remove(SettingsKey::scale);
}

// The window centred on the main screen at the size of the character it will show first.
void centre(CharacterWindow& window) {
    const QStringList& ids = CharacterSheet::available();
    QSize size = window.size().isValid() && window.width() > 1 ? window.size() : QSize(1, 1);
    if (!ids.isEmpty()) {
        const QString last = Settings::value(SettingsKey::lastUsedAgent);
        if (const auto sheet = CharacterSheet::named(ids.contains(last) ? last : ids.first())) {
            double scale = Settings::value(SettingsKey::scale);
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

// The alert is modal without a loop of its own: the answer comes from the event loop once a button is chosen, so
// nothing that called for the question (a socket's handler) is still on the stack when the work goes on.
void askWithAlert(const AppDelegate::Confirmation& c, AppDelegate::Answer answer) {
    QDialog* box = AppDelegate::confirmationBox(c).release();
    QObject::connect(box, &QDialog::finished, box, [box, answer = std::move(answer)](int result) {
        box->deleteLater();
        answer(result == QDialog::Accepted);
    });
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    box->raise();
    box->activateWindow();
}

void fillDefaults(AppDelegate::Services& s) {
    if (!s.clock)
        s.clock = &Clock::system();
    if (!s.reports)
        s.reports = std::make_unique<DailyReportScheduler>();
    if (!s.session)
        s.session = &SessionEvents::system();
    if (!s.makeStage)
        s.makeStage = [] { return std::make_unique<StageViewController>(); };
    if (!s.makeWindow)
        s.makeWindow = [] { return std::make_unique<CharacterWindow>(); };
    if (!s.hasCharacters)
        s.hasCharacters = [] { return !CharacterSheet::available().isEmpty(); };
    if (!s.registerDefaults)
        s.registerDefaults = [] { Settings::registerDefaults(); };
    if (!s.makeStatusMenu)
        s.makeStatusMenu = [](AppDelegate& app) {
            const QPointer<AppDelegate> self(&app);
            StatusMenu::Hooks hooks;
            hooks.stage = [self] { return self ? self->stage() : nullptr; };
            hooks.openCorvale = [self] {
                if (self)
                    self->openCorvale();
            };
            hooks.openSettings = [self] {
                if (self)
                    self->openSettings();
            };
            return std::make_unique<StatusMenu>(std::move(hooks), TimeTracker::shared());
        };
    if (!s.showReportProgress)
        s.showReportProgress = [](StageViewController& stage, QDate day) { stage.showReportProgress(day); };
    if (!s.showReport)
        s.showReport = [](StageViewController& stage, const DailyReport::Result& result, QDate day) {
            stage.showReport(result, day);
        };
    if (!s.startEvents)
        s.startEvents = [] { CorvaleEvents::shared().start(); };
    if (!s.recheckEvents)
        s.recheckEvents = [] { CorvaleEvents::shared().recheckConfiguration(); };
    if (!s.refreshTracker)
        s.refreshTracker = [] { TimeTracker::shared().refresh(); };
    if (!s.startClipboard)
        s.startClipboard = [] { ClipboardWatcher::shared().start(); };
    if (!s.refreshLanguage)
        s.refreshLanguage = [] { Language::refreshWorkspaceLanguage(); };
    if (!s.startRecorder)
        s.startRecorder = [] { ActivityRecorder::shared().start(); };
    if (!s.closeActivity)
        s.closeActivity = [clock = s.clock] { ActivityRecorder::shared().closeCurrent(clock->now()); };
    if (!s.endServices)
        s.endServices = [] {
            CorvaleEvents::shared().stop();
            shutdownNetwork();
        };
    if (!s.connection.restartEvents && !s.connection.refreshLanguage && !s.connection.forgetWorkspace)
        s.connection = SettingsModel::ConnectionSteps::shared();
    if (!s.confirm)
        s.confirm = askWithAlert;
    if (!s.open)
        s.open = [](const QUrl& url) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
                LinkOpener::openFolder(url.toLocalFile());
            else if (url.isLocalFile())
                LinkOpener::openFile(url.toLocalFile());
            else
                LinkOpener::open(url);
        };
}

} // namespace

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Services{}, parent) {}

AppDelegate::AppDelegate(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    fillDefaults(m_services);
    m_clock = m_services.clock;
    m_reports = std::move(m_services.reports);
}

AppDelegate::~AppDelegate() = default;

std::unique_ptr<QDialog> AppDelegate::confirmationBox(const Confirmation& c) {
    auto box = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                      Qt::WindowStaysOnTopHint);
    box->setObjectName(QStringLiteral("connectConfirmation"));
    const QString title = QString::fromUtf8(AppIdentity::displayName);
    box->setWindowTitle(title);
    // Every text carries words from the link: plain text, so no markup or link in it is honoured.
    const auto text = [&box](const QString& value, const char* name, bool bold) {
        auto* label = new QLabel(value, box.get());
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (bold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        return label;
    };
    auto* icon = new QLabel(box.get());
    icon->setObjectName(QStringLiteral("confirmationIcon"));
    icon->setPixmap(box->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    QLabel* message = text(c.message, "confirmationMessage", true);
    QLabel* server = text(c.server, "confirmationServer", true);
    server->setVisible(!c.server.isEmpty());
    QLabel* information = text(c.information, "confirmationInformation", false);

    auto* buttons = new QDialogButtonBox(box.get());
    QPushButton* accept = buttons->addButton(c.accept, QDialogButtonBox::AcceptRole);
    buttons->addButton(c.reject, QDialogButtonBox::RejectRole);
    accept->setDefault(true);
    accept->setAutoDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box.get(), &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(message);
    texts->addWidget(server);
    texts->addWidget(information);
    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);
    auto* outer = new QVBoxLayout(box.get());
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    outer->addLayout(body);
    outer->addWidget(buttons);

    // Wide enough that the address and the server stand on one line each and the window manager can show the
    // whole title beside its buttons, within the screen.
    const QFontMetrics plain(information->font());
    const QFontMetrics bold(server->font());
    QFont titleFont = box->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 200;
    int textWidth = std::max({plain.horizontalAdvance(c.address + u'.') + 2, bold.horizontalAdvance(c.server) + 2,
                              bold.horizontalAdvance(c.message) + 2, 320});
    const int chrome = 48 + 16 + 40;
    int limit = 1600;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        limit = screen->availableGeometry().width() - 40;
    textWidth = std::min(textWidth, limit - chrome);
    information->setMinimumWidth(textWidth);
    server->setMinimumWidth(textWidth);
    box->setMinimumWidth(std::min(std::max(titleWidth, textWidth + chrome), limit));
    return box;
}

QString AppDelegate::settingsTitle() { return tr2("Onyra Corvale Agents Settings", "Onyra Corvale Agents seaded"); }

void AppDelegate::applicationDidFinishLaunching() {
    m_services.registerDefaults();
    // A key from the environment is there before the keyring answers: start-up connects with it.
    m_configuredAtLaunch = CorvaleClient::isConfigured();
    setUpStage();

    m_statusMenu = m_services.makeStatusMenu(*this);

    setUpShortcuts();

    // The event stream outlives the delegate; the connections end with it.
    const QPointer<AppDelegate> self(this);
    CorvaleEvents& events = CorvaleEvents::shared();
    connect(&events, &CorvaleEvents::notificationReceived, this, &AppDelegate::notificationArrived);
    connect(&events, &CorvaleEvents::keyEnded, this, &AppDelegate::keyEnded);
    m_services.startEvents();
    announceSettingsProblem();
    connect(m_services.session, &SessionEvents::didWake, this, [this] {
        if (m_services.connection.restartEvents)
            m_services.connection.restartEvents();
        m_services.refreshTracker();
    });

    m_services.startClipboard();
    m_services.refreshLanguage();

    connect(&SettingsNotifier::shared(), &SettingsNotifier::languageDidChange, this, [this] {
        if (m_statusMenu)
            m_statusMenu->showTimer();
        if (m_settingsWindow)
            m_settingsWindow->setWindowTitle(settingsTitle());
    });

    m_services.startRecorder();
    m_terminationSource = std::make_unique<SignalHandler>();
    connect(m_terminationSource.get(), &SignalHandler::terminateRequested, this, [this] {
        m_services.closeActivity();
        std::fflush(nullptr);
        std::_Exit(0);
    });

    m_reports->onStart = [self](QDate day, bool automatic) {
        if (self)
            self->reportStarted(day, automatic);
    };
    m_reports->onFinish = [self](QDate day, const DailyReport::Result& result, bool automatic) {
        if (self)
            self->reportFinished(day, result, automatic);
    };
    m_reports->start();

    m_dayEnd = std::make_unique<QTimer>();
    m_dayEnd->setInterval(dayEndSeconds * 1000);
    connect(m_dayEnd.get(), &QTimer::timeout, this, &AppDelegate::dayEndTick);
    m_dayEnd->start();

    QTimer::singleShot(0, this, &AppDelegate::runWaitingLinks);
}

void AppDelegate::desktopKeyLoaded() {
    // A key that was there before start-up is found by the start-up itself; the environment's key wins over the
    // keyring's, so the stream and the timer need asking only when there was none.
    if (!m_stage || m_configuredAtLaunch || !CorvaleClient::isConfigured())
        return;
    m_services.recheckEvents();
    m_services.refreshTracker();
}

void AppDelegate::setUpStage() {
    m_stage = m_services.makeStage();
    m_window = m_services.makeWindow();
    m_window->setWindowTitle(QString::fromUtf8(AppIdentity::displayName));
    m_stage->install(*m_window);

    const QPointer<StageViewController> stage(m_stage.get());
    CharacterWindow* window = m_window.get();
    m_window->hasPixel = [stage, window](QPoint p) {
        if (!stage)
            return false;
        CharacterView* view = stage->characterView();
        return view && view->hasPixel(view->mapFrom(window, p));
    };
    m_window->figureShape = [stage] {
        return stage && stage->characterView() ? stage->characterView()->opaqueRegion() : QRegion();
    };
    connect(m_window.get(), &CharacterWindow::fileDragChanged, m_stage.get(), &StageViewController::setFileDragActive);

    const QPointer<AppDelegate> self(this);
    StageRequests& requests = m_stage->requests();
    connect(&requests, &StageRequests::settingsRequested, this, [self] {
        if (self)
            self->openSettings();
    });
    connect(&requests, &StageRequests::reportRequested, this, [self](QDate) {
        if (self)
            self->generateReport(self->m_clock->now());
    });
    connect(&requests, &StageRequests::reportsFolderRequested, this, [self] {
        if (self)
            self->openReportsFolder();
    });

    checkScale();
    // A frame stored as something else reads as an empty one, which is never restored.
    if (const std::optional<QRect> frame = restorable(Settings::value(SettingsKey::characterWindowFrame)))
        m_window->setGeometry(*frame);
    else
        centre(*m_window);
    m_window->installEventFilter(new FrameAutosave(m_window.get()));

    if (m_services.hasCharacters()) {
        m_window->show();
        m_window->raise();
    }
}

void AppDelegate::setUpShortcuts() {
    GlobalHotKeys* keys = m_services.hotKeys;
    if (!keys) {
        auto x11 = X11GlobalHotKeys::forApplication();
        if (!x11) {
            qCWarning(appLog).noquote() << tr2("no X display; the Ctrl+Alt hot keys are not available.",
                                               "X-ekraani pole; Ctrl+Alt kiirklahvid ei tööta.");
            return;
        }
        m_ownHotKeys = std::move(x11);
        keys = m_ownHotKeys.get();
    }
    const QPointer<AppDelegate> self(this);
    auto onStage = [self](std::function<void(StageViewController&)> act) {
        return [self, act = std::move(act)] {
            if (self && self->m_stage)
                act(*self->m_stage);
        };
    };
    const std::vector<std::pair<quint32, std::function<void()>>> table{
        {keySpace, onStage([](StageViewController& stage) {
             BalloonPanel* panel = stage.balloonPanel();
             if (panel && panel->isActiveWindow())
                 stage.closeChat();
             else
                 stage.openChat(true);
         })},
        {keyTab, onStage([](StageViewController& stage) { stage.bringOn(stage.nextCharacter()); })},
        {keyDigit1, onStage([](StageViewController& stage) { stage.bringOn(QStringLiteral("dorak")); })},
        {keyDigit1 + 1, onStage([](StageViewController& stage) { stage.bringOn(QStringLiteral("temsa")); })},
        {keyDigit1 + 2, onStage([](StageViewController& stage) { stage.bringOn(QStringLiteral("rulo")); })},
        {keyDigit1 + 3, onStage([](StageViewController& stage) { stage.bringOn(QStringLiteral("yvra")); })},
    };
    QStringList failed;
    for (const auto& [key, action] : table) {
        if (auto hotKey = HotKey::make(*keys, key, GlobalHotKeys::controlAlt, action))
            m_shortcuts.push_back(std::move(hotKey));
        else
            failed.append(key == keySpace ? QStringLiteral("Space")
                          : key == keyTab ? QStringLiteral("Tab")
                                          : QString(QChar(static_cast<char16_t>(key))));
    }
    // The app runs without a combination it cannot have; saying so once helps the user find out why.
    if (!failed.isEmpty()) {
        const QString text =
            tr2("these hot keys are held by another program: ", "need kiirklahvid on teise programmi käes: ") +
            QStringLiteral("Ctrl+Alt+") + failed.join(QStringLiteral(", Ctrl+Alt+"));
        qCWarning(appLog).noquote() << text;
        addNotice(text);
    }
}

void AppDelegate::addNotice(const QString& text) {
    if (text.isEmpty() || m_notices.contains(text))
        return;
    m_notices.append(text);
    if (m_settingsModel)
        m_settingsModel->setNotices(m_notices);
}

void AppDelegate::runWaitingLinks() {
    QList<QUrl> links = m_waitingLinks.value_or(QList<QUrl>{});
    m_waitingLinks.reset();
    m_queuedLinks = links + m_queuedLinks;
    runQueuedLinks();
}

void AppDelegate::open(const QList<QUrl>& urls) {
    if (m_waitingLinks) {
        m_waitingLinks->append(urls);
        return;
    }
    m_queuedLinks.append(urls);
    scheduleLinks();
}

void AppDelegate::scheduleLinks() {
    if (m_linksScheduled || m_queuedLinks.isEmpty())
        return;
    m_linksScheduled = true;
    QTimer::singleShot(0, this, &AppDelegate::runQueuedLinks);
}

void AppDelegate::runQueuedLinks() {
    m_linksScheduled = false;
    // A link that asks a question holds back the ones after it until it has its answer.
    while (!m_confirming && !m_queuedLinks.isEmpty())
        LinkCommands::run(m_queuedLinks.takeFirst(), *this);
    // Behind an open question waits one connect link at most, the newest: a page that sends link after link
    // would otherwise put question after question in front of the user.
    if (m_confirming) {
        const auto isConnect = [](const QUrl& url) {
            return url.scheme().toLower() == QLatin1StringView(LinkCommands::scheme) &&
                   LinkCommands::command(url) == u"connect";
        };
        bool keptOne = false;
        for (qsizetype i = m_queuedLinks.size(); i-- > 0;)
            if (isConnect(m_queuedLinks[i]) && std::exchange(keptOne, true))
                m_queuedLinks.removeAt(i);
    }
}

void AppDelegate::confirm(const Confirmation& question, Answer answer) {
    m_confirming = true;
    const QPointer<AppDelegate> self(this);
    m_services.confirm(question, [self, answer = std::move(answer)](bool yes) {
        if (!self)
            return;
        self->m_confirming = false;
        answer(yes);
        self->scheduleLinks();
    });
}

void AppDelegate::applicationWillTerminate() {
    m_services.closeActivity();
    m_services.endServices();
}

void AppDelegate::notificationArrived(const CorvaleNotification& notification) {
    if (!m_stage || !Settings::value(SettingsKey::notifications))
        return;
    m_stage->showCorvaleNotification(notification);
}

void AppDelegate::keyEnded() {
    if (announcedKeyEnded)
        return;
    announcedKeyEnded = true;
    if (!m_stage)
        return;
    const QPointer<AppDelegate> self(this);
    m_stage->notify(ClientError::keyEnded().description(), QStringLiteral("Alert"), 0,
                    tr2("Click to open Settings ›", "Ava seaded ›"), std::nullopt, BalloonStatus::warning, [self] {
                        if (self)
                            self->openSettings();
                    });
    m_keyEndedBalloon = m_stage->balloonPanel();
}

void AppDelegate::announceSettingsProblem() {
    const Settings::StoreProblem problem = Settings::storeProblem();
    if (problem == Settings::StoreProblem::none || !m_stage)
        return;
    const QString path = Settings::storeFilePath();
    const QString why = problem == Settings::StoreProblem::notAFile
                            ? tr2("it is not a regular file", "see pole tavaline fail")
                        : problem == Settings::StoreProblem::tooLarge ? tr2("it is far too large", "see on liiga suur")
                                                                      : tr2("it cannot be read", "seda ei saa lugeda");
    const QPointer<AppDelegate> self(this);
    m_stage->notify(tr2(QStringLiteral("Your settings were not loaded: ") + path + QStringLiteral(" — ") + why +
                            QStringLiteral(". The app runs on its defaults and leaves that file as it is. It connects "
                                           "to no workspace until you have looked at Settings."),
                        QStringLiteral("Seadeid ei laaditud: ") + path + QStringLiteral(" — ") + why +
                            QStringLiteral(". Rakendus töötab vaikeseadetega ega muuda seda faili. Tööruumiga "
                                           "ühendub see alles siis, kui oled seaded üle vaadanud.")),
                    QStringLiteral("Alert"), 0, tr2("Click to open Settings ›", "Ava seaded ›"), std::nullopt,
                    BalloonStatus::warning, [self] {
                        if (self)
                            self->openSettings();
                    });
}

void AppDelegate::keyAccepted() {
    if (!m_stage || !m_keyEndedBalloon || m_stage->balloonPanel() != m_keyEndedBalloon)
        return;
    // The panel is reused for later messages: only the warning itself goes.
    if (m_stage->balloonPanel()->balloon()->state().message == ClientError::keyEnded().description())
        m_stage->closeChat();
    m_keyEndedBalloon = nullptr;
}

void AppDelegate::reportStarted(QDate day, bool automatic) {
    if (automatic || !m_stage || !m_services.showReportProgress)
        return;
    m_services.showReportProgress(*m_stage, day);
}

void AppDelegate::reportFinished(QDate day, const DailyReport::Result& result, bool automatic) {
    if (!m_stage)
        return;
    if (automatic && !result) {
        const QDateTime now = m_clock->now();
        if (lastAnnouncedReportFailure && lastAnnouncedReportFailure->toLocalTime().date() == now.toLocalTime().date())
            return;
        lastAnnouncedReportFailure = now;
    }
    if (m_services.showReport)
        m_services.showReport(*m_stage, result, day);
}

void AppDelegate::dayEndTick() {
    if (m_stage)
        m_stage->dayEndCheck();
}

void AppDelegate::openSettings() {
    // The window shows the address the app would use; from now on it may.
    if (Settings::storeProblem() != Settings::StoreProblem::none && !Settings::corvaleURL()) {
        Settings::storeProblemSeen();
        if (m_stage && CorvaleClient::isConfigured()) {
            m_services.recheckEvents();
            m_services.refreshTracker();
        }
    }
    if (!m_settingsWindow) {
        auto model = std::make_unique<SettingsModel>(*m_clock, LoginItem::system(), ActivityRecorder::shared());
        m_settingsModel = model.get();
        const QPointer<AppDelegate> self(this);
        m_settingsModel->setAppLink({
            .rearmKeyEnded =
                [self] {
                    if (self)
                        self->announcedKeyEnded = false;
                },
            .generateReport =
                [self](QDateTime day) {
                    if (self)
                        self->generateReport(day);
                },
            .openReportsFolder =
                [self] {
                    if (self)
                        self->openReportsFolder();
                },
            .connected =
                [self] {
                    if (self)
                        self->keyAccepted();
                },
        });
        m_settingsModel->setConnectionSteps(m_services.connection);
        m_settingsModel->setNotices(m_notices);
        // The window takes the model over.
        auto window = std::make_unique<SettingsWindow>(model.release());
        window->setWindowTitle(settingsTitle());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            // The character stays on top of every window: open where it covers none of the form.
            if (m_window && m_window->isVisible())
                frame = besideCharacter(frame, m_window->frameGeometry(), screen->availableGeometry());
            window->move(frame.topLeft());
        }
        m_settingsWindow = std::move(window);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::generateReport(const QDateTime& day) { m_reports->generate(day.toLocalTime().date(), false); }

void AppDelegate::openReportsFolder() {
    const QString folder = QDir(AppIdentity::supportPath()).filePath(QStringLiteral("Reports"));
    PrivateFiles::makeFolder(folder);
    m_services.open(QUrl::fromLocalFile(folder));
}

void AppDelegate::openCorvale() {
    if (const auto url = CorvaleClient::dashboardURL(QStringLiteral("/")))
        m_services.open(*url);
}
