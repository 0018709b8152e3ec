#include "characters/CharacterView.h"

#include "characters/BottomLeft.h"
#include "characters/Capture.h"
#include "characters/Symbols.h"

#include <QBitmap>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>

namespace {

constexpr int fadeMs = 180;
constexpr int marchMs = 800;
constexpr double marchPhase = -24;
constexpr int pulseHalfMs = 450;
constexpr double pulseScale = 1.18;
constexpr int maxCachedCells = 64;

struct Target {
    double glow, ring, badge;
};

Target targetFor(CharacterView::DropZone zone) {
    switch (zone) {
    case CharacterView::DropZone::hidden:
        return {0, 0, 0};
    case CharacterView::DropZone::nearby:
        return {0.35, 0.75, 0.9};
    case CharacterView::DropZone::ready:
        return {1, 1, 1};
    }
    return {0, 0, 0};
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

CharacterView::CharacterView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setAcceptDrops(true);
    setMouseTracking(false);
}

CharacterView::~CharacterView() = default;

void CharacterView::setSheet(std::shared_ptr<const CharacterSheet> sheet) {
    m_sheet = std::move(sheet);
    clearCellCache();
    update();
}

void CharacterView::setCell(std::optional<int> cell) {
    if (m_cell == cell)
        return;
    m_cell = cell;
    update();
}

void CharacterView::clearCellCache() const {
    m_scaled.clear();
    m_region.reset();
}

const QImage* CharacterView::scaledCell() const {
    if (!m_sheet || !m_cell || width() <= 0 || height() <= 0)
        return nullptr;
    const double ratio = devicePixelRatioF();
    // Moving to a screen of another scale makes every cached cell the wrong size.
    if (!m_scaled.isEmpty() && m_scaled.cbegin()->devicePixelRatio() != ratio)
        clearCellCache();
    if (const auto it = m_scaled.constFind(*m_cell); it != m_scaled.cend())
        return &*it;
    if (m_scaled.size() >= maxCachedCells)
        m_scaled.clear();
    const QRect source = m_sheet->atlasRect(*m_cell).toAlignedRect();
    // A proper area filter once per cell and size: the cells are drawn larger than the window.
    QImage scaled = m_sheet->atlas().copy(source).scaled(QSize(qRound(width() * ratio), qRound(height() * ratio)),
                                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return &*m_scaled.insert(*m_cell, std::move(scaled));
}

bool CharacterView::hasPixel(QPointF viewPoint) const {
    if (!m_sheet || !m_cell || width() <= 0 || height() <= 0)
        return false;
    const QPointF up = BottomLeft::flip(viewPoint, height());
    return m_sheet->isOpaque(*m_cell, QPointF(up.x() / width(), up.y() / height()));
}

QRegion CharacterView::opaqueRegion() const {
    const QImage* image = scaledCell();
    if (!image)
        return {};
    if (m_region && m_region->first == *m_cell)
        return m_region->second;
    QImage bits(image->size(), QImage::Format_MonoLSB);
    // In a bitmap, colour 1 (black) marks the pixels that belong to the region.
    bits.setColorCount(2);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    const QImage alpha = image->convertToFormat(QImage::Format_Alpha8);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        uchar* out = bits.scanLine(y);
        for (int x = 0; x < alpha.width(); ++x) {
            if (row[x] > 16)
                out[x >> 3] |= static_cast<uchar>(1u << (x & 7));
        }
    }
    QRegion region(QBitmap::fromImage(bits));
    const double ratio = image->devicePixelRatio();
    if (ratio != 1.0) {
        QRegion logical;
        for (const QRect& r : region)
            logical += QRectF(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio).toAlignedRect();
        region = logical;
    }
    m_region = std::pair{*m_cell, region};
    return region;
}

QRectF CharacterView::badgeRect() const {
    const double s = std::clamp(width() * 0.2, 18.0, 28.0);
    // Written as the layout rule has it: s points in from the right and the top, origin bottom-left.
    const QRectF bottomLeft(width() - s - 4, height() - s - 4, s, s);
    return BottomLeft::flip(bottomLeft, height());
}

void CharacterView::setDropZone(DropZone zone) {
    if (zone == m_dropZone)
        return;
    m_dropZone = zone;

    const Target target = targetFor(zone);
    const Layers from = m_layers;
    const double widthTo = zone == DropZone::ready ? 3 : (zone == DropZone::nearby ? 2 : from.ringWidth);
    if (zone == DropZone::nearby)
        m_layers.ringDashed = true;
    else if (zone == DropZone::ready)
        m_layers.ringDashed = false;

    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(fadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this, from, target, widthTo](const QVariant& v) {
        const double t = v.toDouble();
        m_layers.glow = from.glow + (target.glow - from.glow) * t;
        m_layers.ring = from.ring + (target.ring - from.ring) * t;
        m_layers.badge = from.badge + (target.badge - from.badge) * t;
        m_layers.ringWidth = from.ringWidth + (widthTo - from.ringWidth) * t;
        update();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);

    auto removePulse = [this] {
        if (m_pulse) {
            m_pulse->stop();
            m_pulse->deleteLater();
            m_pulse = nullptr;
        }
        m_layers.badgeScale = 1;
    };
    switch (zone) {
    case DropZone::hidden:
        removePulse();
        if (m_march) {
            m_march->stop();
            m_march->deleteLater();
            m_march = nullptr;
        }
        m_layers.dashPhase = 0;
        break;
    case DropZone::nearby:
        removePulse();
        if (!m_march) {
            auto* march = new QVariantAnimation(this);
            march->setDuration(marchMs);
            march->setStartValue(0.0);
            march->setEndValue(marchPhase);
            march->setLoopCount(-1);
            connect(march, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_layers.dashPhase = v.toDouble();
                update();
            });
            m_march = march;
            march->start();
        }
        break;
    case DropZone::ready: {
        if (m_pulse)
            m_pulse->deleteLater();
        auto* pulse = new QVariantAnimation(this);
        pulse->setDuration(pulseHalfMs * 2);
        pulse->setStartValue(1.0);
        pulse->setKeyValueAt(0.5, pulseScale);
        pulse->setEndValue(1.0);
        pulse->setLoopCount(-1);
        connect(pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_layers.badgeScale = v.toDouble();
            update();
        });
        m_pulse = pulse;
        pulse->start();
        break;
    }
    }
    update();
}

void CharacterView::resizeEvent(QResizeEvent* event) {
    clearCellCache();
    QWidget::resizeEvent(event);
}

void CharacterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor();

    if (m_layers.glow > 0) {
        p.save();
        p.setOpacity(m_layers.glow);
        p.scale(width(), height());
        QRadialGradient gradient(QPointF(0.5, 0.5), 0.5);
        gradient.setColorAt(0, withAlpha(accent, 0.45));
        gradient.setColorAt(1, withAlpha(accent, 0));
        p.fillRect(QRectF(0, 0, 1, 1), gradient);
        p.restore();
    }

    if (m_layers.ring > 0) {
        p.save();
        p.setOpacity(m_layers.ring);
        QPen pen(accent, m_layers.ringWidth);
        if (m_layers.ringDashed) {
            // Qt measures dashes in line widths; the look is 7 on, 5 off in points.
            const double w = std::max(m_layers.ringWidth, 0.1);
            pen.setDashPattern({7 / w, 5 / w});
            pen.setDashOffset(m_layers.dashPhase / w);
        }
        p.setPen(pen);
        p.setBrush(withAlpha(accent, 0.08));
        p.drawEllipse(ringRect());
        p.restore();
    }

    if (const QImage* figure = scaledCell())
        p.drawImage(QRectF(rect()), *figure);

    if (m_layers.badge > 0) {
        p.save();
        p.setOpacity(m_layers.badge);
        const QRectF badge = badgeRect();
        p.translate(badge.center());
        p.scale(m_layers.badgeScale, m_layers.badgeScale);
        const QRectF circle(-badge.width() / 2, -badge.height() / 2, badge.width(), badge.height());
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(accent);
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
        Symbols::paint(p, QStringLiteral("arrow.down.doc.fill"), QRectF(-6, -6, 12, 12), Qt::white);
        p.restore();
    }
}

void CharacterView::press(QMouseEvent* event, int clickCount) {
    if (event->button() == Qt::RightButton) {
        emit contextMenuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QWidget* win = window();
    if (!win)
        return;
    m_dragStart = DragStart{event->globalPosition().toPoint(), win->pos()};
    if (clickCount == 2)
        emit doubleClicked();
}

void CharacterView::mousePressEvent(QMouseEvent* event) { press(event, 1); }
void CharacterView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void CharacterView::mouseMoveEvent(QMouseEvent* event) {
    QWidget* win = window();
    if (!m_dragStart || !win)
        return;
    win->move(m_dragStart->origin + (event->globalPosition().toPoint() - m_dragStart->mouse));
}

void CharacterView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    const QWidget* win = window();
    const bool moved = !win || win->pos() != m_dragStart->origin;
    m_dragStart.reset();
    if (moved)
        emit dragEnded();
}

void CharacterView::dragEnterEvent(QDragEnterEvent* event) {
    const bool take = Capture::kind(event->mimeData()).has_value();
    if (take)
        emit filesOver(true);
    Capture::answer(event, take);
}

void CharacterView::dragMoveEvent(QDragMoveEvent* event) {
    Capture::answer(event, Capture::kind(event->mimeData()).has_value());
}

void CharacterView::dragLeaveEvent(QDragLeaveEvent*) { emit filesOver(false); }

void CharacterView::dropEvent(QDropEvent* event) { Capture::answer(event, onDrop && onDrop(event->mimeData())); }
