#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BottomLeft.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "platform/HeapTrim.h"
#include "stage/StageMenus.h"
#include "stage/StageNotifications.h"
#include "stage/StageTimeKeeping.h"
#include "workspace/Settings.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto lateContinuation = 300ms;
constexpr auto resizeDuration = 200ms;

// Placement rules are written with y running up from the bottom of the main screen; Qt's screen y runs down.
double desktopHeight() {
    const QScreen* main = QGuiApplication::primaryScreen();
    return main ? main->geometry().y() + main->geometry().height() : 0;
}
QRectF toBottomLeft(const QRectF& topLeft) { return BottomLeft::flip(topLeft, desktopHeight()); }
QRect fromBottomLeft(const QRectF& bottomLeft) { return BottomLeft::flip(bottomLeft, desktopHeight()).toRect(); }

void animateWithQt(QWidget* window, QRect frame, std::chrono::milliseconds duration, std::function<void()> done) {
    auto* animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setStartValue(window->geometry());
    animation->setEndValue(frame);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QPropertyAnimation::finished, window, [done = std::move(done)] {
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

StageViewController::StageViewController(QObject* parent) : StageViewController(Services{}, parent) {}

StageViewController::StageViewController(Services services, QObject* parent)
    : CharacterPlayerDelegate(parent), m_scheduler(services.scheduler ? services.scheduler : &Scheduler::main()),
      m_clock(services.clock ? services.clock : &Clock::system()),
      m_library(services.library ? services.library : &CharacterLibrary::shared()),
      m_makePlayer(std::move(services.makePlayer)),
      m_animateFrame(services.animateFrame ? std::move(services.animateFrame) : FrameAnimator(animateWithQt)),
      m_intake(std::make_unique<StageIntake>(*this)), m_characterView(new CharacterView),
      m_trimHeap(services.trimHeap ? std::move(services.trimHeap) : std::function<void()>(HeapTrim::giveBack)),
      droppedDocuments(m_intake->droppedDocuments), droppedEmails(m_intake->droppedEmails),
      droppedFor(m_intake->droppedFor), isReceivingFiles(m_intake->isReceivingFiles),
      clipboardWatcher(m_intake->clipboardWatcher), frontmostApp(m_intake->frontmostApp) {
    m_chatSession.setClock(m_clock);
    m_timeKeeping = std::make_unique<StageTimeKeeping>(*this);
    m_notifications = std::make_unique<StageNotifications>(*this);
    m_menus = std::make_unique<StageMenus>(*this);
}

StageViewController::~StageViewController() {
    m_timeKeeping.reset();
    m_notifications.reset();
    m_menus.reset();
    m_fallbacks.clear();
    m_fill.reset();
    m_freeBalloonWork.reset();
    m_heapTrim.reset();
    m_held.clear();
    delete m_balloonPanel.data();
    m_player.reset(); // before the view it animates
    if (m_characterView && !m_characterView->parent())
        delete m_characterView.data();
}

CharacterPlayer& StageViewController::player() {
    if (!m_player) {
        m_player =
            m_makePlayer
                ? m_makePlayer(*m_characterView)
                : std::make_unique<CharacterPlayer>(
                      *m_characterView,
                      CharacterPlayer::Services{.scheduler = m_scheduler, .clock = m_clock, .library = m_library});
    }
    return *m_player;
}

QWidget* StageViewController::window() const {
    if (!m_characterView)
        return nullptr;
    QWidget* w = m_characterView->window();
    return w == m_characterView ? nullptr : w;
}

CharacterWindow* StageViewController::characterWindow() const { return qobject_cast<CharacterWindow*>(window()); }

QScreen* StageViewController::windowScreen() const {
    if (QWidget* w = window(); w && w->screen())
        return w->screen();
    return QGuiApplication::primaryScreen();
}

const QStringList& StageViewController::available() const { return m_library->available(); }

void StageViewController::noteInteraction() { player().noteInteraction(); }

void StageViewController::install(CharacterWindow& window) {
    window.setContent(m_characterView);
    window.installEventFilter(this);
    viewDidLoad();
}

void StageViewController::viewDidLoad() {
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    player().setDelegate(this);
    CharacterView& view = *m_characterView;
    const QPointer<StageViewController> self(this);
    connect(&view, &CharacterView::doubleClicked, this, [this] { player().playSomething(); });
    connect(&view, &CharacterView::contextMenuRequested, this, &StageViewController::showContextMenu);
    connect(&view, &CharacterView::dragEnded, this, &StageViewController::noteInteraction);
    connect(&view, &CharacterView::poseChanged, this, [this] {
        if (CharacterWindow* w = characterWindow())
            w->updateHover();
    });
    connect(&view, &CharacterView::filesOver, m_intake.get(), &StageIntake::setFilesOver);
    view.onDrop = [self](const QMimeData* data) { return self && self->receiveDrop(data); };
    view.setFocusPolicy(Qt::StrongFocus);
    view.installEventFilter(this);
    connect(&SettingsNotifier::shared(), &SettingsNotifier::settingsDidChange, this,
            &StageViewController::settingsDidChange);
}

bool StageViewController::eventFilter(QObject* watched, QEvent* event) {
    QWidget* w = window();
    if (w && watched == w) {
        if (event->type() == QEvent::Show)
            viewDidAppear();
        else if (event->type() == QEvent::Move)
            placeBalloon(); // the balloon stands beside the character wherever it goes
    }
    if (event->type() == QEvent::KeyPress && (watched == m_characterView || (w && watched == w))) {
        if (keyDown(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void StageViewController::viewDidAppear() {
    m_characterView->setFocus(Qt::OtherFocusReason);
    if (player().sheet())
        return;
    // The last one used, else the first; one that does not load (its failure is logged) gives way to the next
    // that does, so that a single broken character never leaves the stage empty.
    QStringList ids = available();
    const QString last = Settings::value(SettingsKey::lastUsedAgent);
    if (ids.removeOne(last))
        ids.prepend(last);
    QStringList leftOut;
    for (const QString& id : ids) {
        if (!player().switchTo(id)) {
            leftOut << id;
            continue;
        }
        if (auto* d = player().delegate())
            d->playerWantsToAppear(player());
        if (!leftOut.isEmpty()) {
            const QString missing = leftOut.join(QStringLiteral(", "));
            const QString name = player().sheet()->definition().name;
            notify(tr2(QStringLiteral("Could not load: ") + missing + QStringLiteral(". ") + name +
                           QStringLiteral(" stands in."),
                       QStringLiteral("Ei saanud laadida: ") + missing + QStringLiteral(". Asemel on ") + name +
                           QStringLiteral(".")),
                   std::nullopt, 10, std::nullopt, std::nullopt, BalloonStatus::warning);
        }
        return;
    }
}

void StageViewController::appear(bool entrance) {
    QWidget* w = window();
    if (!entrance && !player().isHidden() && w && w->isVisible()) {
        // To the front only: activating it here would take the keyboard from the user's application, and
        // the keys typed there would then act on the character.
        w->raise();
        return;
    }
    if (auto* d = player().delegate())
        d->playerWantsToAppear(player());
}

// ---- CharacterPlayerDelegate ----

void StageViewController::playerWantsToAppear(CharacterPlayer& p) {
    // To the front, but without the keyboard: a notification must never take it from the user's application
    // (an accessory app's key window on the Mac does not either).
    if (QWidget* w = window()) {
        w->show();
        w->raise();
    }
    // Brought back by the user: a running Hide ends here and never hides the character later.
    m_hiding = false;
    ++m_hideGeneration;
    p.setHidden(false);
    p.noteInteraction();
    p.play({QStringLiteral("Show")});
    scheduleDrain();
}

void StageViewController::playerWantsToDisappear(CharacterPlayer&) {
    closeChat();
    // Nothing takes the balloon while the character leaves, and a cut-short Hide still ends.
    m_hiding = true;
    const quint64 generation = ++m_hideGeneration;
    play(QStringLiteral("Hide"), [self = QPointer<StageViewController>(this), generation] {
        if (!self || generation != self->m_hideGeneration)
            return;
        self->m_hiding = false;
        self->player().setHidden(true);
        if (QWidget* w = self->window())
            w->hide();
        self->scheduleDrain();
    });
}

void StageViewController::playerWillSwitchTo(CharacterPlayer&, const CharacterSheet& sheet) {
    closeChat();
    m_intake->personaLeaving(sheet.id());
    if (QWidget* w = window())
        w->setWindowTitle(sheet.definition().name);
    applySize(sheet);
}

void StageViewController::playerDidSwitchTo(CharacterPlayer&, const CharacterSheet& sheet) {
    Settings::setValue(SettingsKey::lastUsedAgent, sheet.id());
    trimHeapSoon(); // the persona that left took its decoded atlas with it
    m_chatSession.setAgent(CorvaleAgents::fromRaw(sheet.id()).value_or(CorvaleAgent::dorak));
}

// ---- hand-over ----

void StageViewController::bringOn(const QString& id, std::function<void()> then) {
    if (!available().contains(id)) {
        if (then)
            then();
        return;
    }
    if (m_handOver) {
        // The running Hide goes on; the arrival goes to the latest target.
        m_handOver->target = id;
        m_library->prepare(id);
        if (then)
            m_handOver->arrivals.push_back(std::move(then));
        return;
    }
    CharacterPlayer& p = player();
    if (p.sheet() && p.sheet()->id() == id) {
        appear(false);
        if (then)
            then();
        return;
    }
    QWidget* w = window();
    if (!p.isHidden() && w && w->isVisible() && p.sheet()) {
        m_handOver = HandOver{id, {}};
        m_library->prepare(id); // decoded while the Hide plays
        if (then)
            m_handOver->arrivals.push_back(std::move(then));
        closeChat();
        play(QStringLiteral("Hide"), [self = QPointer<StageViewController>(this)] {
            if (self)
                self->stepIn();
        });
        return;
    }
    if (p.switchTo(id)) {
        if (auto* d = p.delegate())
            d->playerWantsToAppear(p);
    }
    if (then)
        then();
}

void StageViewController::stepIn() {
    if (!m_handOver)
        return;
    HandOver handOver = std::move(*m_handOver);
    m_handOver.reset();
    // What the user opened during the hand-over comes first: it is theirs, and the arrivals ask after it.
    const auto arrive = [self = QPointer<StageViewController>(this), arrivals = std::move(handOver.arrivals)] {
        if (self)
            self->drainHeld(true);
        for (const auto& arrival : arrivals)
            if (arrival)
                arrival();
        if (self)
            self->scheduleDrain();
    };
    if (!player().switchTo(handOver.target)) {
        arrive();
        return;
    }
    play(QStringLiteral("Show"), arrive);
}

void StageViewController::play(const QString& name, std::function<void()> then) {
    struct Once {
        bool done = false;
        std::function<void()> then;
    };
    auto once = std::make_shared<Once>(Once{false, std::move(then)});
    const quint64 key = ++m_lastFallback;
    const auto wrapper = [self = QPointer<StageViewController>(this), once, key] {
        if (once->done)
            return;
        once->done = true;
        auto then = std::move(once->then);
        if (self)
            self->m_fallbacks.erase(key);
        if (then)
            then();
    };
    std::chrono::milliseconds expected{0};
    if (const auto& sheet = player().sheet()) {
        if (const CharacterSheet::Steps* steps = sheet->animation(name))
            for (const auto& step : *steps)
                expected += std::chrono::milliseconds(step.ms);
    }
    player().play({name}, false, wrapper);
    // A replaced animation never calls its completion: the continuation still comes, a little late.
    if (!once->done)
        m_fallbacks[key] = m_scheduler->after(expected + lateContinuation, wrapper);
}

void StageViewController::trimHeapSoon() {
    // Shortly after, so that what the work let go with deleteLater is freed by then; a new request restarts the wait.
    m_heapTrim = m_scheduler->after(std::chrono::seconds(1), [self = QPointer<StageViewController>(this)] {
        if (!self)
            return;
        self->m_heapTrim.reset();
        self->m_notificationsSinceTrim = 0;
        self->m_trimHeap();
    });
}

void StageViewController::noteNotificationShown() {
    // A burst's balloons and texts are freed as it goes: give the heap back once it has passed.
    if (++m_notificationsSinceTrim >= 50)
        trimHeapSoon();
}

QString StageViewController::nextCharacter() {
    const QStringList& ids = available();
    std::optional<QString> current;
    if (m_handOver)
        current = m_handOver->target;
    else if (player().sheet())
        current = player().sheet()->id();
    if (ids.isEmpty())
        return {};
    if (!current)
        return ids.first();
    const qsizetype i = ids.indexOf(*current);
    if (i < 0)
        return ids.first();
    return ids.at((i + 1) % ids.size());
}

// ---- geometry ----

std::chrono::milliseconds StageViewController::moveDuration(double distance) {
    const double seconds = std::clamp(distance / 500.0, 0.3, 3.0);
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

QRectF StageViewController::sizedFrame(const QRectF& current, const std::optional<QRectF>& visible, double w,
                                       double h) {
    double x = current.width() > 0 ? current.center().x() - w / 2 : current.x();
    double y = current.y();
    if (visible) {
        // In bottom-left coordinates top() is the lowest y and bottom() the highest.
        x = std::max(x, visible->left());
        x = std::min(x, visible->right() - w);
        y = std::min(std::max(y, visible->top()), visible->bottom() - h);
    }
    return {x, y, w, h};
}

void StageViewController::move(QPointF to) {
    QWidget* w = window();
    if (!w)
        return;
    noteInteraction();
    const QRectF frame = toBottomLeft(QRectF(w->geometry()));
    const double distance = std::hypot(to.x() - frame.x(), to.y() - frame.y());
    if (distance <= 1)
        return;
    const QRect target = fromBottomLeft(QRectF(to, frame.size()));
    m_animateFrame(w, target, moveDuration(distance), [self = QPointer<StageViewController>(this)] {
        if (self)
            self->placeBalloon();
    });
}

void StageViewController::applySize(const CharacterSheet& sheet) {
    QWidget* w = window();
    if (!w)
        return;
    double s = Settings::value(SettingsKey::scale);
    if (!(s > 0))
        s = 1;
    const double width = sheet.definition().width * s;
    const double height = sheet.definition().height * s;
    const QRect old = w->geometry();
    std::optional<QRectF> visible;
    if (QScreen* screen = w->screen())
        visible = toBottomLeft(QRectF(screen->availableGeometry()));
    const QRect target = fromBottomLeft(sizedFrame(toBottomLeft(QRectF(old)), visible, width, height));
    if (old.width() > 0 && w->isVisible()) {
        m_animateFrame(w, target, resizeDuration, [self = QPointer<StageViewController>(this)] {
            if (self)
                self->placeBalloon();
        });
    } else {
        w->setGeometry(target);
    }
    placeBalloon();
}

void StageViewController::settingsDidChange() {
    if (const auto sheet = player().sheet())
        applySize(*sheet);
}

bool StageViewController::keyDown(int key) {
    noteInteraction();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        bringOn(nextCharacter());
        return true;
    case Qt::Key_Escape:
        closeChat();
        return true;
    case Qt::Key_Space:
        player().playSomething();
        return true;
    default:
        return false;
    }
}

void StageViewController::placeBalloon() {
    QWidget* w = window();
    if (m_balloonPanel && w)
        m_balloonPanel->place(w->geometry(), windowScreen());
    m_menus->placeReportPanel();
}
