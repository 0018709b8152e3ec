#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Our own vector drawings for the system symbols the UI names ("checkmark.circle.fill",
// "exclamationmark.triangle.fill", "tray.and.arrow.down.fill", ...). One place, shared by the
// character view, the balloon and the panels.
namespace Symbols {
// Paints the named symbol filling `rect`; unknown names paint nothing and return false.
bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
QIcon icon(const QString& name, int logicalSize, const QColor& color);
bool has(const QString& name);
} // namespace Symbols
