#include "characters/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <QtMath>
#include <functional>
#include <initializer_list>

// Every symbol is drawn on a 100 × 100 grid and scaled to the size asked for. Filled symbols cut
// their glyph out of the base shape, so the glyph shows whatever lies behind the symbol, as the
// system's own filled symbols do.
namespace Symbols {
namespace {

using Builder = std::function<QPainterPath()>;

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

// A stroked line turned into a fillable outline with round ends and joins.
QPainterPath stroke(const QPainterPath& line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedPolygon(const QPolygonF& polygon, qreal rounding) {
    // A polygon grown by a round-joined stroke: its corners come out evenly rounded.
    QPainterPath body;
    body.addPolygon(polygon);
    body.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(rounding * 2);
    stroker.setJoinStyle(Qt::RoundJoin);
    return body.united(stroker.createStroke(body)).simplified();
}

QPainterPath xmark() {
    return stroke(polyline({{22, 22}, {78, 78}}), 15).united(stroke(polyline({{78, 22}, {22, 78}}), 15));
}

QPainterPath checkmarkCircle() {
    QPainterPath check = stroke(polyline({{29, 52}, {44, 66}, {71, 36}}), 10);
    return circle({50, 50}, 48).subtracted(check);
}

QPainterPath xmarkOctagon() {
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        const qreal angle = qDegreesToRadians(22.5 + 45.0 * i);
        octagon << QPointF(50 + 44 * qCos(angle), 50 + 44 * qSin(angle));
    }
    QPainterPath cross = stroke(polyline({{35, 35}, {65, 65}}), 10).united(stroke(polyline({{65, 35}, {35, 65}}), 10));
    return roundedPolygon(octagon, 5).subtracted(cross);
}

QPainterPath exclamationTriangle() {
    const QPolygonF triangle({QPointF(50, 13), QPointF(90, 84), QPointF(10, 84)});
    QPainterPath mark = stroke(polyline({{50, 38}, {50, 60}}), 10).united(circle({50, 73}, 5.5));
    return roundedPolygon(triangle, 8).subtracted(mark);
}

QPainterPath bellBadge() {
    QPainterPath bell;
    bell.moveTo(50, 17);
    bell.cubicTo(33, 17, 25, 30, 25, 45);
    bell.lineTo(25, 60);
    bell.lineTo(15, 71);
    bell.lineTo(85, 71);
    bell.lineTo(75, 60);
    bell.lineTo(75, 45);
    bell.cubicTo(75, 30, 67, 17, 50, 17);
    bell.closeSubpath();
    bell = roundedPolygon(bell.toFillPolygon(), 3);
    bell = bell.united(circle({50, 14}, 6));
    QPainterPath clapper;
    clapper.moveTo(39, 77);
    clapper.arcTo(QRectF(39, 67, 22, 22), 180, 180);
    clapper.closeSubpath();
    bell = bell.united(clapper);
    // The badge sits in a notch cut out of the bell.
    const QPointF badge(79, 21);
    return bell.subtracted(circle(badge, 20)).united(circle(badge, 13)).simplified();
}

QPainterPath arrowUpCircle() {
    QPainterPath arrow =
        stroke(polyline({{50, 72}, {50, 30}}), 10).united(stroke(polyline({{32, 47}, {50, 29}, {68, 47}}), 10));
    return circle({50, 50}, 48).subtracted(arrow);
}

QPainterPath arrowUpForwardApp() {
    QPainterPath square;
    square.addRoundedRect(QRectF(14, 14, 72, 72), 20, 20);
    QPainterPathStroker outline;
    outline.setWidth(9);
    QPainterPath frame = outline.createStroke(square);
    QPainterPath arrow =
        stroke(polyline({{37, 63}, {62, 38}}), 9).united(stroke(polyline({{42, 37}, {63, 37}, {63, 58}}), 9));
    return frame.united(arrow).simplified();
}

QPainterPath arrowDownDoc() {
    const QPolygonF page({QPointF(24, 8), QPointF(58, 8), QPointF(78, 28), QPointF(78, 92), QPointF(24, 92)});
    // The fold line splits the dog-ear off the page with a thin gap.
    QPainterPath sheet = roundedPolygon(page, 5).subtracted(stroke(polyline({{56, 2}, {56, 30}, {84, 30}}), 5));
    QPainterPath arrow =
        stroke(polyline({{51, 42}, {51, 76}}), 9).united(stroke(polyline({{37, 62}, {51, 76}, {65, 62}}), 9));
    return sheet.subtracted(arrow).simplified();
}

QPainterPath trayArrowDown() {
    QPainterPath tray;
    tray.addRoundedRect(QRectF(8, 52, 84, 40), 11, 11);
    QPainterPath well;
    well.moveTo(8, 50);
    well.lineTo(32, 50);
    well.cubicTo(34, 64, 66, 64, 68, 50);
    well.lineTo(92, 50);
    well.lineTo(92, 46);
    well.lineTo(8, 46);
    well.closeSubpath();
    tray = tray.subtracted(well);
    QPainterPath arrow =
        stroke(polyline({{50, 8}, {50, 44}}), 10).united(stroke(polyline({{35, 30}, {50, 45}, {65, 30}}), 10));
    return tray.united(arrow).simplified();
}

const QHash<QString, Builder>& builders() {
    static const QHash<QString, Builder> table = {
        {QStringLiteral("xmark"), xmark},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircle},
        {QStringLiteral("xmark.octagon.fill"), xmarkOctagon},
        {QStringLiteral("exclamationmark.triangle.fill"), exclamationTriangle},
        {QStringLiteral("bell.badge.fill"), bellBadge},
        {QStringLiteral("arrow.up.circle.fill"), arrowUpCircle},
        {QStringLiteral("arrow.up.forward.app"), arrowUpForwardApp},
        {QStringLiteral("arrow.down.doc.fill"), arrowDownDoc},
        {QStringLiteral("tray.and.arrow.down.fill"), trayArrowDown},
    };
    return table;
}

// Built once per name; paths are cheap to copy.
const QPainterPath& unitPath(const QString& name) {
    static QHash<QString, QPainterPath> cache;
    static const QPainterPath empty;
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    auto builder = builders().constFind(name);
    if (builder == builders().constEnd())
        return empty;
    return *cache.insert(name, (*builder)());
}

} // namespace

bool has(const QString& name) { return builders().contains(name); }

QStringList names() {
    QStringList list = builders().keys();
    list.sort();
    return list;
}

QPainterPath path(const QString& name, qreal side) {
    const QPainterPath& unit = unitPath(name);
    if (unit.isEmpty())
        return {};
    return QTransform::fromScale(side / 100.0, side / 100.0).map(unit);
}

bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    if (!has(name) || rect.isEmpty())
        return false;
    const qreal side = qMin(rect.width(), rect.height());
    const QPointF origin(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.translate(origin);
    painter.drawPath(path(name, side));
    painter.restore();
    return true;
}

QPixmap pixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio) {
    const int device = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pixmap(device, device);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, name, QRectF(0, 0, logicalSize, logicalSize), color);
    return pixmap;
}

QIcon icon(const QString& name, int logicalSize, const QColor& color) {
    QIcon icon;
    icon.addPixmap(pixmap(name, logicalSize, color, 1.0));
    icon.addPixmap(pixmap(name, logicalSize, color, 2.0));
    return icon;
}

} // namespace Symbols
