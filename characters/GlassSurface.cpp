#include "characters/GlassSurface.h"

#include "characters/Symbols.h"
#include "platform/DisplayProbe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QtMath>
#include <optional>

namespace GlassColors {

bool dark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

// The platform's standard colours in their light and dark variants.
QColor label() { return dark() ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 222); }
QColor secondaryLabel() { return dark() ? QColor(235, 235, 245, 150) : QColor(60, 60, 67, 165); }
QColor tertiaryLabel() { return dark() ? QColor(235, 235, 245, 90) : QColor(60, 60, 67, 100); }
QColor separator() { return dark() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40); }
QColor accent() { return dark() ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor link() { return dark() ? QColor(65, 156, 255) : QColor(0, 104, 218); }
QColor green() { return dark() ? QColor(48, 209, 88) : QColor(40, 180, 75); }
QColor orange() { return dark() ? QColor(255, 159, 10) : QColor(245, 140, 0); }
QColor red() { return dark() ? QColor(255, 69, 58) : QColor(240, 55, 45); }
QColor blue() { return dark() ? QColor(10, 132, 255) : QColor(0, 122, 255); }

} // namespace GlassColors

namespace Glass {
namespace {

std::optional<bool>& translucencyOverride() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool translucencyAvailable() {
    if (translucencyOverride())
        return *translucencyOverride();
    return DisplayProbe::compositorRunning();
}

void overrideTranslucency(std::optional<bool> available) { translucencyOverride() = available; }

QFont font(qreal pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    if (qFuzzyCompare(pixelSize, qRound(pixelSize))) {
        font.setPixelSize(qRound(pixelSize));
    } else {
        const qreal dpi =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96;
        font.setPointSizeF(pixelSize * 72.0 / dpi);
    }
    font.setWeight(weight);
    return font;
}

QRegion roundedRegion(const QRect& rect, int cornerRadius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

QString escapeMnemonic(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

QWidget* surface(int cornerRadius, bool interactive, QWidget* content, QWidget* parent) {
    auto* glass = new GlassSurface(cornerRadius, interactive, parent);
    auto* layout = new QVBoxLayout(glass);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return glass;
}

} // namespace Glass

// ---- GlassSurface ----

GlassSurface::GlassSurface(int cornerRadius, bool interactive, QWidget* parent)
    : QWidget(parent), m_radius(cornerRadius), m_interactive(interactive),
      m_translucent(Glass::translucencyAvailable()) {
    setAttribute(Qt::WA_Hover, interactive);
}

void GlassSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = GlassColors::dark();
    const bool see = m_translucent;
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, m_radius, m_radius);

    // A frosted fill: without blur behind it, it has to be dense enough for text over busy desktops.
    const int alpha = see ? (m_hovered ? 246 : 238) : 255;
    QLinearGradient fill(0, 0, 0, height());
    if (dark) {
        fill.setColorAt(0, QColor(52, 52, 58, alpha));
        fill.setColorAt(1, QColor(38, 38, 43, alpha));
    } else {
        fill.setColorAt(0, QColor(255, 255, 255, alpha));
        fill.setColorAt(1, QColor(244, 245, 248, alpha));
    }
    p.fillPath(shape, fill);

    // The hairline: dark enough to end the surface on light desktops, with a light inner rim that
    // keeps the edge visible on dark ones.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dark ? QColor(0, 0, 0, 150) : QColor(0, 0, 0, 46), 1.0));
    p.drawPath(shape);
    QPainterPath rim;
    rim.addRoundedRect(outer.adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
    p.setPen(QPen(dark ? QColor(255, 255, 255, 34) : QColor(255, 255, 255, 200), 1.0));
    p.drawPath(rim);
}

void GlassSurface::enterEvent(QEnterEvent*) {
    if (!m_interactive)
        return;
    m_hovered = true;
    update();
}

void GlassSurface::leaveEvent(QEvent*) {
    if (!m_interactive)
        return;
    m_hovered = false;
    update();
}

// ---- SymbolButton ----

SymbolButton::SymbolButton(QString symbol, int glyphSize, int hitSize, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_glyphSize(glyphSize), m_hitSize(hitSize),
      m_tint(GlassColors::tertiaryLabel()) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SymbolButton::setTint(QColor tint) {
    m_tint = tint;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_tint;
    if (!isEnabled()) {
        tint = GlassColors::tertiaryLabel();
        tint.setAlphaF(tint.alphaF() * 0.7);
    } else if (m_hovered && m_hoverBackground) {
        QColor wash = GlassColors::label();
        wash.setAlphaF(isDown() ? 0.14 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (isDown()) {
        tint = tint.darker(125);
    }
    const QRectF glyph((width() - m_glyphSize) / 2.0, (height() - m_glyphSize) / 2.0, m_glyphSize, m_glyphSize);
    Symbols::paint(p, m_symbol, glyph, tint);
}

void SymbolButton::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void SymbolButton::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// ---- SymbolView ----

SymbolView::SymbolView(int glyphSize, QWidget* parent)
    : QWidget(parent), m_glyphSize(glyphSize), m_boxHeight(glyphSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(QString name, QColor color) {
    m_symbol = std::move(name);
    m_color = color;
    update();
}

void SymbolView::setBoxHeight(int height) {
    m_boxHeight = qMax(height, m_glyphSize);
    setFixedSize(sizeHint());
}

QSize SymbolView::sizeHint() const { return {m_glyphSize, m_boxHeight}; }

void SymbolView::paintEvent(QPaintEvent*) {
    if (m_symbol.isEmpty())
        return;
    QPainter p(this);
    Symbols::paint(p, m_symbol, QRectF(0, (m_boxHeight - m_glyphSize) / 2.0, m_glyphSize, m_glyphSize), m_color);
}

// ---- Spinner ----

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

void Spinner::start() {
    if (!m_timer.isActive())
        m_timer.start();
}

void Spinner::stop() { m_timer.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const QColor base = GlassColors::label();
    for (int i = 0; i < 12; ++i) {
        // The spoke at the phase is darkest; those behind it fade out.
        const int age = (m_phase - i + 12) % 12;
        QColor spoke = base;
        spoke.setAlphaF(base.alphaF() * qMax(0.18, 1.0 - age / 8.0));
        p.save();
        p.rotate(i * 30.0);
        p.setPen(QPen(spoke, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -3.6), QPointF(0, -6.8));
        p.restore();
    }
}

// ---- PillButton ----

PillButton::PillButton(Role role, QWidget* parent) : QPushButton(parent), m_role(role) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFont(role == Role::chip ? Glass::font(11, QFont::Medium) : Glass::font(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PillButton::setTitle(const QString& title) {
    m_title = title;
    QPushButton::setText(Glass::escapeMnemonic(title));
    updateGeometry();
    update();
}

void PillButton::setTrailingChevron(bool on) {
    m_chevron = on;
    updateGeometry();
}

int PillButton::horizontalPadding() const { return 10; }
int PillButton::pillHeight() const { return m_role == Role::chip ? 22 : 28; }

QSize PillButton::sizeHint() const {
    // Rounded up with a pixel to spare, so that a title that fits is never cut by rounding.
    const int text = qCeil(QFontMetricsF(font()).horizontalAdvance(m_title)) + 1;
    const int chevron = m_chevron ? 12 : 0;
    return {text + chevron + 2 * horizontalPadding(), pillHeight()};
}

QSize PillButton::minimumSizeHint() const { return {2 * horizontalPadding() + 16, pillHeight()}; }

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    const bool dark = GlassColors::dark();
    QColor fill;
    QColor border;
    QColor text;
    if (m_role == Role::prominent) {
        fill = GlassColors::accent();
        if (isDown())
            fill = fill.darker(118);
        else if (m_hovered)
            fill = fill.lighter(108);
        border = fill.darker(112);
        text = Qt::white;
    } else {
        fill = dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 13);
        if (isDown())
            fill.setAlpha(fill.alpha() * 2 + 10);
        else if (m_hovered)
            fill.setAlpha(fill.alpha() + 12);
        border = dark ? QColor(255, 255, 255, 34) : QColor(0, 0, 0, 30);
        text = m_role == Role::destructive ? GlassColors::red() : GlassColors::label();
    }
    if (!isEnabled()) {
        p.setOpacity(0.45);
    }
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);

    const int pad = horizontalPadding();
    QRect textRect = rect().adjusted(pad, 0, -pad, 0);
    if (m_chevron)
        textRect.adjust(0, 0, -12, 0);
    p.setPen(text);
    p.setFont(font());
    const QString shown = fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width());
    const int flags =
        Qt::AlignVCenter | (shown.size() < m_title.size() || m_chevron ? Qt::AlignLeft : Qt::AlignHCenter);
    p.drawText(textRect, flags | Qt::TextSingleLine, shown);
    if (m_chevron) {
        const QPointF c(rect().right() - pad - 3.5, rect().center().y() + 0.5);
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-3.5, -1.8));
        chevron.lineTo(c + QPointF(0, 1.8));
        chevron.lineTo(c + QPointF(3.5, -1.8));
        p.setPen(QPen(text, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
    }
}

void PillButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent), m_color(GlassColors::label()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(QColor color) {
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(m_text)) + 1, fontMetrics().height()};
}
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}
