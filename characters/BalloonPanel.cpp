#include "characters/BalloonPanel.h"

#include "characters/BalloonView.h"
#include "characters/BottomLeft.h"
#include "characters/CharacterWindow.h"
#include "characters/GlassSurface.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

QRect panelFrameBeside(const QRect& character, const QRect& visible, const QSize& size) {
    const QRectF shownArea = visible.isEmpty() ? QRectF(character).adjusted(-1000, -1000, 1000, 1000) : QRectF(visible);
    // The rule is written with y running up; flipping about the visible area maps that area onto itself.
    const double flipHeight = shownArea.top() + shownArea.bottom();
    const QRectF c = BottomLeft::flip(QRectF(character), flipHeight);
    const QRectF v = BottomLeft::flip(shownArea, flipHeight);
    const double w = size.width();
    const double h = size.height();
    const double cTop = c.y() + c.height();
    const double vTop = v.y() + v.height();
    double x = v.center().x() > c.center().x() ? c.x() + c.width() + 2 : c.x() - w - 2;
    double y = cTop - 0.3 * c.height() - h + 36;
    // The later clamp wins when the panel is larger than the area: its left and its top edge stay visible.
    x = std::max(x, v.x());
    x = std::min(x, v.x() + v.width() - w);
    y = std::max(y, v.y());
    y = std::min(y, vTop - h);
    const QRectF placed = BottomLeft::flip(QRectF(x, y, w, h), flipHeight);
    return QRect(qRound(placed.x()), qRound(placed.y()), size.width(), size.height());
}

BalloonPanel::BalloonPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_balloon(new BalloonView(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, Glass::translucencyAvailable());
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_balloon);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    connect(m_balloon, &BalloonView::contentChanged, this, [this] {
        if (isVisible())
            resize(BalloonView::balloonWidth, m_balloon->fittingHeight());
        scheduleShape();
    });
    resize(BalloonView::balloonWidth, m_balloon->fittingHeight());
}

BalloonPanel::~BalloonPanel() = default;

void BalloonPanel::place(const QRect& beside, QScreen* screen) {
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    if (!visible.isEmpty())
        m_balloon->setHeightLimit(visible.height());
    const QSize size(BalloonView::balloonWidth, m_balloon->fittingHeight());
    setGeometry(panelFrameBeside(beside, visible, size));
    update();
}

bool BalloonPanel::acceptsFocus() const {
    const Qt::WindowFlags flags = windowHandle() ? windowHandle()->flags() : windowFlags();
    return !flags.testFlag(Qt::WindowDoesNotAcceptFocus);
}

void BalloonPanel::setAcceptsFocus(bool accepts) {
    if (acceptsFocus() == accepts)
        return;
    // On the live window the flag changes its input hint in place; the widget flag would re-create it.
    if (windowHandle())
        windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    else
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

void BalloonPanel::orderFront(bool makeKey) {
    if (makeKey)
        setAcceptsFocus(true);
    else if (!isVisible())
        setAcceptsFocus(false);
    show();
    raise();
    if (makeKey) {
        activateWindow();
        if (windowHandle())
            windowHandle()->requestActivate();
    }
}

void BalloonPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    updateShape();
}

bool BalloonPanel::eventFilter(QObject* watched, QEvent* event) {
    // A click anywhere on the balloon makes it the key window, as a panel does.
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress && !acceptsFocus()) {
        setAcceptsFocus(true);
        activateWindow();
        windowHandle()->requestActivate();
    }
    return QWidget::eventFilter(watched, event);
}

void BalloonPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool key = isActiveWindow();
    if (key == m_wasKey)
        return;
    m_wasKey = key;
    if (key)
        emit becameKey();
    if (auto* character = qobject_cast<CharacterWindow*>(parentWidget()))
        character->updateAlphaSoon();
}

void BalloonPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleShape();
}

void BalloonPanel::scheduleShape() {
    // The surfaces move only once the layout has run; cut the window after that.
    if (!testAttribute(Qt::WA_TranslucentBackground))
        QTimer::singleShot(0, this, &BalloonPanel::updateShape);
}

void BalloonPanel::updateShape() {
    // Without a compositor nothing is see-through: the window is cut to its two surfaces instead.
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        clearMask();
        return;
    }
    QRegion region;
    for (GlassSurface* glass : {m_balloon->cardSurface(), m_balloon->inputSurface()}) {
        QWidget* surface = glass;
        if (!surface || surface->isHidden())
            continue;
        region +=
            Glass::roundedRegion(QRect(surface->mapTo(this, QPoint(0, 0)), surface->size()), glass->cornerRadius());
    }
    setMask(region);
}
