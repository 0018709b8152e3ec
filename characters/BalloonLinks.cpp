#include "characters/BalloonLinks.h"

#include "characters/GlassSurface.h"
#include "characters/Symbols.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int glyphSize = 12; // the symbol at 11 px type size fills a slightly larger box
constexpr int glyphGap = 5;
constexpr int rowHeight = 18;
} // namespace

LinkRow::LinkRow(const WebLink& link, Opener opener, QWidget* parent)
    : QAbstractButton(parent), m_url(link.url), m_opener(std::move(opener)) {
    setFont(Glass::font(12, QFont::Medium));
    // The title is drawn by paintEvent; the plain text is kept for accessibility.
    setText(Glass::escapeMnemonic(displayTitle(link)));
    // Fully encoded, the address holds no markup the tooltip could render.
    setToolTip(m_url.toString(QUrl::FullyEncoded));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Low horizontal resistance: a long title shrinks the row rather than widening the balloon.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QString LinkRow::displayTitle(const WebLink& link) {
    const QString fullHost = link.url.host();
    QString host = fullHost;
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    if (host.isEmpty())
        return link.title;
    if (link.title == fullHost)
        return host;
    return link.title + QStringLiteral(" \u00B7 ") + host;
}

bool LinkRow::open() {
    const QString scheme = m_url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return m_opener && m_opener(m_url);
}

QSize LinkRow::sizeHint() const {
    const QString title = QAbstractButton::text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    return {glyphSize + glyphGap + qCeil(QFontMetricsF(font()).horizontalAdvance(title)) + 1, rowHeight};
}

QSize LinkRow::minimumSizeHint() const { return {glyphSize + glyphGap + 24, rowHeight}; }

void LinkRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = GlassColors::link();
    if (isDown())
        color = color.darker(130);
    Symbols::paint(p, QStringLiteral("arrow.up.forward.app"),
                   QRectF(0, (height() - glyphSize) / 2.0, glyphSize, glyphSize), color);
    QFont font = this->font();
    font.setUnderline(m_hovered);
    p.setFont(font);
    p.setPen(color);
    const QRect textRect = rect().adjusted(glyphSize + glyphGap, 0, 0, 0);
    const QString title = QAbstractButton::text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(title, Qt::ElideRight, textRect.width()));
}

void LinkRow::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void LinkRow::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}
