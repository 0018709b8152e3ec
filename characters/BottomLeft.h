#pragma once

#include <QPointF>
#include <QRectF>

// Placement rules of the characters are written with the origin at the bottom-left and y running up; Qt's
// y runs down from the top. This is the one place that turns one into the other. Flipping is its own inverse.
namespace BottomLeft {

// A y coordinate inside a container of the given height.
constexpr double flipY(double y, double containerHeight) { return containerHeight - y; }

inline QPointF flip(const QPointF& p, double containerHeight) { return {p.x(), flipY(p.y(), containerHeight)}; }

// A rectangle inside a container of the given height; its bottom edge becomes its top edge.
inline QRectF flip(const QRectF& r, double containerHeight) {
    return {r.x(), flipY(r.y() + r.height(), containerHeight), r.width(), r.height()};
}

} // namespace BottomLeft
