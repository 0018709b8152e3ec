#include "characters/CharacterWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace std::chrono_literals;

namespace {
constexpr int glanceMs = 1000 / 15;
constexpr int fadeMs = 150;
constexpr double restAlpha = 0.5;
constexpr double activeAlpha = 1.0;
// A compositor rarely comes or goes; asking the X server on every pose would be wasted round trips.
constexpr auto compositorRecheck = 2s;
} // namespace

CharacterWindow::CharacterWindow(std::unique_ptr<DesktopInput> input, const Clock& clock,
                                 std::unique_ptr<PointerWatch> watch, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_input(std::move(input)), m_clock(clock), m_watch(std::move(watch)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Showing the character never takes the keyboard from the user's application; a click on it does.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowOpacity(restAlpha);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_glance = new QTimer(this);
    m_glance->setInterval(glanceMs);
    m_glance->setTimerType(Qt::CoarseTimer);
    connect(m_glance, &QTimer::timeout, this, &CharacterWindow::look);
    if (!m_watch)
        m_watch = PointerWatch::system();
    if (m_watch->isAvailable())
        connect(m_watch.get(), &PointerWatch::stirred, this, &CharacterWindow::wake);
    else
        m_glance->start(); // nothing tells us of changes: glance for the window's lifetime
}

CharacterWindow::~CharacterWindow() = default;

void CharacterWindow::setContent(QWidget* content) {
    if (m_content)
        layout()->removeWidget(m_content);
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

bool CharacterWindow::offersDroppable(const std::optional<QStringList>& types) {
    // A source that does not list its types on its window still took the drag selection, which ordinary window
    // moves and text selections never do: give it the benefit of the doubt.
    if (!types)
        return true;
    for (const QString& t : *types) {
        if (t == QLatin1String("text/uri-list") || t == QLatin1String("x-special/gnome-copied-files") ||
            t.startsWith(QLatin1String("image/")) || t.startsWith(QLatin1String("text/plain")) ||
            t == QLatin1String("UTF8_STRING") || t == QLatin1String("STRING") || t == QLatin1String("TEXT") ||
            t == QLatin1String("text/tab-separated-values") || t == QLatin1String("message/rfc822") ||
            t == QLatin1String("application/x-qt-image"))
            return true;
    }
    return false;
}

void CharacterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window exists now; it starts out letting clicks through.
    m_input->setClickThrough(windowHandle(), m_ignoresMouseEvents);
    m_input->keepOutOfTaskbar(windowHandle());
    // The native window may be new (no shape) or kept (the last shape): either way the next shape is sent.
    m_shapeSent = false;
    m_compositor.reset();
    updateShape();
    wake();
}

void CharacterWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing to follow while hidden; showing wakes the glance.
    if (m_watch->isAvailable()) {
        m_glance->stop();
        m_watch->disarm();
    }
}

// The window's own configure events: moved or resized under a still pointer, it needs a fresh hover test.
void CharacterWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    wake();
}

void CharacterWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    wake();
}

bool CharacterWindow::isGlancing() const { return m_glance->isActive(); }

void CharacterWindow::wake() {
    if (!m_watch->isAvailable() || m_glance->isActive() || !isVisible())
        return;
    restartGlance();
    look(); // the change is seen now; the next glance follows 1/15 s later
}

void CharacterWindow::restartGlance() {
    m_watch->disarm();
    m_stillGlances = 0;
    m_lastGlance.reset();
    m_glance->start();
}

// Counts glances that saw nothing change; after enough of them the glance sleeps until the watch reports.
void CharacterWindow::settle(const DesktopInput::Pointer& pointer) {
    if (!m_watch->isAvailable() || !m_glance->isActive())
        return;
    const Seen now{pointer.position, pointer.anyButtonPressed, geometry(), m_input->dragChangeCount()};
    m_stillGlances = m_lastGlance == now ? m_stillGlances + 1 : 0;
    m_lastGlance = now;
    if (m_stillGlances < stillGlancesBeforeSleep)
        return;
    m_glance->stop();
    m_watch->arm();
    // A change between that glance and the arming sent no report: one more look, asked after the arming, closes
    // the gap.
    const DesktopInput::Pointer after = m_input->pointer();
    if (after.position != now.mouse || after.anyButtonPressed != now.pressed ||
        m_input->dragChangeCount() != now.dragCount)
        restartGlance();
}

void CharacterWindow::setIgnoresMouseEvents(bool ignore) {
    m_ignoresMouseEvents = ignore;
    m_input->setClickThrough(windowHandle(), ignore);
}

void CharacterWindow::updateShape() {
    if (!isVisible())
        return;
    const auto now = m_clock.monotonic();
    if (!m_compositor || now - m_compositorCheckedAt >= compositorRecheck) {
        m_compositor = m_input->hasCompositor();
        m_compositorCheckedAt = now;
    }
    std::optional<QRegion> wanted;
    if (!*m_compositor && figureShape)
        wanted = figureShape();
    // An empty shape (a step without a cell) hides the window: unshaped, its unpainted pixels would show black.
    if (m_shapeSent && wanted == m_appliedShape)
        return;
    m_shapeSent = true;
    m_appliedShape = wanted;
    m_input->setShape(windowHandle(), wanted);
}

void CharacterWindow::updateHover() {
    if (!isVisible() || m_isFileDragActive) {
        updateShape();
        return;
    }
    updateHover(m_input->pointer());
}

// The glance passes the pointer it has just read, so a tick asks the X server once.
void CharacterWindow::updateHover(const DesktopInput::Pointer& pointer) {
    updateShape();
    if (!isVisible() || m_isFileDragActive || pointer.anyButtonPressed)
        return;
    const QRect frame = geometry();
    m_lastLook = Look{pointer.position, frame};
    const bool hit = frame.contains(pointer.position) && (!hasPixel || hasPixel(pointer.position - frame.topLeft()));
    if (m_ignoresMouseEvents == hit)
        setIgnoresMouseEvents(!hit);
    if (m_isHovered != hit) {
        m_isHovered = hit;
        updateAlpha();
    }
}

void CharacterWindow::look() {
    if (!isVisible()) {
        if (m_watch->isAvailable())
            m_glance->stop();
        return;
    }
    const DesktopInput::Pointer pointer = m_input->pointer();
    glance(pointer);
    settle(pointer);
}

void CharacterWindow::glance(const DesktopInput::Pointer& pointer) {
    if (pointer.anyButtonPressed) {
        noticeFileDrag();
        return;
    }
    if (m_isFileDragActive) {
        m_isFileDragActive = false;
        m_lastLook.reset();
        updateHover();
        updateAlpha();
        emit fileDragChanged(false);
    }
    m_dragBoardSeen = m_input->dragChangeCount();
    if (!m_lastLook || m_lastLook->mouse != pointer.position) {
        updateHover(pointer);
        return;
    }
    if (m_lastLook->frame != geometry())
        updateHover(pointer);
}

std::uint64_t CharacterWindow::dragBoardSeen() {
    if (!m_dragBoardSeen)
        m_dragBoardSeen = m_input->dragChangeCount();
    return *m_dragBoardSeen;
}

void CharacterWindow::noticeFileDrag() {
    if (m_isFileDragActive)
        return;
    const std::uint64_t count = m_input->dragChangeCount();
    if (count == dragBoardSeen())
        return;
    m_dragBoardSeen = count;
    if (!acceptsDrag || !acceptsDrag(m_input->dragTypes()))
        return;
    m_isFileDragActive = true;
    setIgnoresMouseEvents(false);
    updateAlpha();
    emit fileDragChanged(true);
}

void CharacterWindow::updateAlpha() {
    bool childKey = false;
    if (const QWidget* active = QApplication::activeWindow(); active && active != this) {
        for (const QWidget* w = active->parentWidget(); w; w = w->parentWidget()) {
            if (w == this) {
                childKey = true;
                break;
            }
        }
    }
    const double target = (isActiveWindow() || m_isHovered || m_isFileDragActive || childKey) ? activeAlpha : restAlpha;
    if (target == m_alphaTarget)
        return;
    m_alphaTarget = target;
    if (m_fade)
        m_fade->stop();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(fadeMs);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(target);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CharacterWindow::updateAlphaSoon() { QTimer::singleShot(0, this, &CharacterWindow::updateAlpha); }

void CharacterWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            updateAlpha();
        else
            updateAlphaSoon();
    }
}
