#include "characters/Symbols.h"

#include <QPainter>
#include <QPixmap>

// Placeholder drawing until the symbol set lands: a filled circle for every name.
namespace Symbols {

bool has(const QString& name) { return !name.isEmpty(); }

bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    if (!has(name))
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    painter.restore();
    return true;
}

QIcon icon(const QString& name, int logicalSize, const QColor& color) {
    QPixmap pixmap(logicalSize * 2, logicalSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, name, QRectF(0, 0, logicalSize, logicalSize), color);
    return QIcon(pixmap);
}

} // namespace Symbols
