#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// Our own vector drawings for the system symbols the UI names ("checkmark.circle.fill",
// "exclamationmark.triangle.fill", "tray.and.arrow.down.fill", ...). One place, shared by the
// character view, the balloon and the panels.
namespace Symbols {
// Paints the named symbol filling `rect`; unknown names paint nothing and return false.
bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
QIcon icon(const QString& name, int logicalSize, const QColor& color);
bool has(const QString& name);

// Every name the module can draw.
QStringList names();
// The symbol's outline in a square of `side` logical pixels at the origin; empty for unknown names.
QPainterPath path(const QString& name, qreal side);
// The symbol drawn into a transparent pixmap of `logicalSize` at the given device pixel ratio.
QPixmap pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio = 2.0);
} // namespace Symbols
