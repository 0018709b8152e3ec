#include "Figure.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chargen {

namespace {

constexpr double kPi = std::numbers::pi;
// The figure leaves a margin in its cell for hops, raised arms and the symbols around the head.
constexpr double kFigure = 0.88;
double rad(double deg) { return deg * kPi / 180.0; }
QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

QString num(double v) { return QString::number(std::round(v * 1000.0) / 1000.0); }

const QColor kInk(0x2b, 0x2b, 0x3a);
const QColor kPaper(0xfd, 0xfb, 0xf5);
const QColor kPaperLine(0x9a, 0xa6, 0xb8);

ArmGeometry solveArm(const Figure& f, const Pose& pose, bool right) {
    const QPointF s = f.shoulder(right);
    const double l1 = f.upperArm(), l2 = f.foreArm();
    const double side = right ? 1.0 : -1.0;
    const auto& target = right ? pose.handR : pose.handL;
    if (!target) {
        const double a = rad(f.armAngle(right ? pose.armR : pose.armL));
        const double b = a + rad(right ? pose.bendR : pose.bendL);
        const QPointF e = s + QPointF(side * std::sin(a), std::cos(a)) * l1;
        const QPointF h = e + QPointF(side * std::sin(b), std::cos(b)) * l2;
        return {s, e, h};
    }
    const QPointF d = *target - s;
    const double dist = std::clamp(std::hypot(d.x(), d.y()), std::abs(l1 - l2) + 0.5, l1 + l2 - 0.3);
    const double th = std::atan2(d.y(), d.x());
    const double cosPhi = std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2 * l1 * dist), -1.0, 1.0);
    const double phi = std::acos(cosPhi);
    const QPointF e1 = s + QPointF(std::cos(th + phi), std::sin(th + phi)) * l1;
    const QPointF e2 = s + QPointF(std::cos(th - phi), std::sin(th - phi)) * l1;
    // The elbow bends outwards and down, as a relaxed arm does.
    auto score = [&](QPointF e) { return side * (e.x() - s.x()) + 0.6 * (e.y() - s.y()); };
    const QPointF e = score(e1) >= score(e2) ? e1 : e2;
    const QPointF h = s + QPointF(std::cos(th), std::sin(th)) * dist;
    return {s, e, h};
}

// Where a held prop sits and how the hands go to it.
QTransform padFrame(const Figure& f) {
    QTransform t;
    t.translate(f.chest().x() + 12, f.chest().y() + 1);
    t.rotate(-7);
    return t;
}
QPointF padWritingPoint(double t) {
    const double lines = std::clamp(t, 0.0, 0.999) * 4.0;
    const int k = int(lines);
    const double u = lines - k;
    return {-6.5 + 13.0 * u, -6.0 + 4.5 * k};
}
QTransform boardFrame(const Figure& f) {
    QTransform t;
    t.translate(f.chest().x() - 6, f.chest().y());
    t.rotate(5);
    return t;
}

void applyPropReach(const Figure& f, Pose& pose) {
    const QPointF c = f.chest();
    auto setL = [&](QPointF p) {
        if (!pose.handL)
            pose.handL = p;
    };
    auto setR = [&](QPointF p) {
        if (!pose.handR)
            pose.handR = p;
    };
    const double t = pose.propT;
    switch (pose.prop) {
    case Prop::None:
        break;
    case Prop::Pad: {
        const QTransform m = padFrame(f);
        setR(m.map(padWritingPoint(t) + QPointF(3.5, -5.5)));
        setL(m.map(QPointF(-9.5, 9)));
        break;
    }
    case Prop::Book:
    case Prop::Papers:
        setL(c + QPointF(-14, 4));
        setR(c + QPointF(14, 4));
        break;
    case Prop::Scroll: {
        const double half = 11 + 8 * t;
        setL(c + QPointF(-half, 0));
        setR(c + QPointF(half, 0));
        break;
    }
    case Prop::Magnifier: {
        const QPointF h = f.headCentre();
        const QPointF lens(h.x() + 16 + 10 * std::sin(2 * kPi * t), h.y() + 10 - 5 * std::cos(2 * kPi * t));
        setR(lens + QPointF(5, 11));
        break;
    }
    case Prop::Envelope: {
        const QPointF up(f.shoulder(true).x() + 6, f.shoulder(true).y() - f.upperArm() - f.foreArm() + 4);
        setR(lerp(c + QPointF(14, -6), up, std::min(1.0, t * 2)));
        break;
    }
    case Prop::Clipboard: {
        const QTransform m = boardFrame(f);
        const int row = std::min(2, int(t * 3));
        setL(m.map(QPointF(-8, 10)));
        setR(m.map(QPointF(5.5, -5 + 6 * row)));
        break;
    }
    case Prop::Calendar: {
        setR(c + QPointF(18, 4));
        const int day = std::min(6, int(t * 7));
        setL(c + QPointF(2 + (day % 4) * 4.5, -1 + (day / 4) * 5));
        break;
    }
    case Prop::Document:
        if (t >= 0.55) {
            setL(c + QPointF(-9, -4 - (1 - t) * 20));
            setR(c + QPointF(9, -4 - (1 - t) * 20));
        }
        break;
    case Prop::Handover: {
        const QPointF s = f.shoulder(true);
        setR(lerp(c + QPointF(10, -3), QPointF(s.x() + f.upperArm() + f.foreArm() - 1.5, s.y() - 3), t));
        break;
    }
    }
}

void paperSheet(QPainter& p, const QRectF& r, double fold = 3.5) {
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    outlined(p, sheet, kPaper, kInk, 1.1);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setPen(QPen(kInk, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xdd, 0xe3, 0xee));
    p.drawPath(corner);
}

void textLines(QPainter& p, QRectF r, int lines, double gap, double progress = 1e9) {
    p.setPen(QPen(kPaperLine, 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < lines; ++i) {
        const double y = r.top() + i * gap;
        double w = r.width() * ((i % 3 == 2) ? 0.6 : 1.0);
        const double done = progress - i;
        if (done <= 0)
            break;
        w *= std::min(1.0, done);
        p.drawLine(QPointF(r.left(), y), QPointF(r.left() + w, y));
    }
}

void drawProp(QPainter& p, const Figure& f, const Pose& pose, const ArmGeometry& R) {
    const QPointF c = f.chest();
    const double t = pose.propT;
    const QColor accent = f.accent();
    p.save();
    switch (pose.prop) {
    case Prop::None:
        break;
    case Prop::Pad: {
        p.setTransform(padFrame(f), true);
        QPainterPath pad;
        pad.addRoundedRect(QRectF(-10, -12, 20, 25), 1.5, 1.5);
        outlined(p, pad, kPaper, kInk, 1.1);
        // the written part is a wavy scribble up to the pen
        p.setPen(QPen(QColor(0x3a, 0x55, 0x9a), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double lines = t * 4.0;
        for (int k = 0; k < 4 && k < lines; ++k) {
            const double len = std::min(1.0, lines - k) * 13.0;
            QPainterPath s;
            s.moveTo(-6.5, -6 + 4.5 * k);
            for (double x = 0; x <= len; x += 1.0)
                s.lineTo(-6.5 + x, -6 + 4.5 * k + 0.7 * std::sin(x * 1.9));
            p.setBrush(Qt::NoBrush);
            p.drawPath(s);
        }
        // binding rings
        p.setPen(QPen(kInk, 1.0, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(-6 + 4 * i, -13.5), QPointF(-6 + 4 * i, -10.5));
        // pen from the writing point up into the hand
        const QPointF tip = padWritingPoint(t);
        QPainterPath pen;
        pen.moveTo(tip);
        pen.lineTo(tip + QPointF(6.5, -10.5));
        p.setPen(QPen(kInk, 3.6, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(pen);
        p.setPen(QPen(accent, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(tip + QPointF(1.2, -2), tip + QPointF(6.5, -10.5));
        break;
    }
    case Prop::Book: {
        const QPointF b = c + QPointF(0, 4);
        QPainterPath cover;
        cover.addRoundedRect(QRectF(b.x() - 16, b.y() - 9, 32, 19), 2, 2);
        outlined(p, cover, accent.darker(130), kInk, 1.2);
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath page;
            page.moveTo(b.x(), b.y() - 6);
            page.quadTo(b.x() + side * 7, b.y() - 9, b.x() + side * 14.5, b.y() - 7.5);
            page.lineTo(b.x() + side * 14.5, b.y() + 7.5);
            page.quadTo(b.x() + side * 7, b.y() + 6, b.x(), b.y() + 8);
            page.closeSubpath();
            outlined(p, page, kPaper, kInk, 1.0);
            textLines(p, QRectF(b.x() + (side < 0 ? -12.5 : 2.5), b.y() - 3.5, 10, 10), 4, 3);
        }
        // a page turning over from right to left
        if (t > 0.05 && t < 0.95) {
            const double w = 14.5 * std::cos(kPi * t);
            QPainterPath turn;
            turn.moveTo(b.x(), b.y() - 6);
            turn.quadTo(b.x() + w * 0.5, b.y() - 11, b.x() + w, b.y() - 9.5);
            turn.lineTo(b.x() + w, b.y() + 5.5);
            turn.quadTo(b.x() + w * 0.5, b.y() + 4, b.x(), b.y() + 8);
            turn.closeSubpath();
            outlined(p, turn, QColor(0xf1, 0xee, 0xe6), kInk, 1.0);
        }
        break;
    }
    case Prop::Papers: {
        const QPointF b = c + QPointF(0, 6);
        for (int i = 2; i >= 0; --i) {
            const double dx = (i == 0 ? 10 * t : -i * 1.6), dy = (i == 0 ? -6 * t : -i * 1.2);
            const QRectF r(b.x() - 11 + dx + i * 1.5, b.y() - 9 + dy, 20, 16);
            paperSheet(p, r);
            textLines(p, r.adjusted(3, 4, -5, -2), 4, 3);
        }
        break;
    }
    case Prop::Scroll: {
        const double half = 11 + 8 * t;
        const QRectF r(c.x() - half, c.y() - 10, half * 2, 16);
        QPainterPath sheet;
        sheet.addRect(r);
        outlined(p, sheet, QColor(0xf6, 0xec, 0xcf), kInk, 1.1);
        textLines(p, r.adjusted(3.5, 4, -3.5, -2), 4, 3);
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath roll;
            roll.addRoundedRect(QRectF(c.x() + side * half - 2.2, c.y() - 12, 4.4, 20), 2.2, 2.2);
            outlined(p, roll, QColor(0xc9, 0x9a, 0x5b), kInk, 1.1);
        }
        break;
    }
    case Prop::Magnifier: {
        const QPointF lens = R.hand + QPointF(-5, -11);
        p.setPen(QPen(kInk, 4.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(R.hand + QPointF(1, 1.5), lens + QPointF(3.2, 4.8));
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x2b), 3.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(R.hand + QPointF(1, 1.5), lens + QPointF(3.2, 4.8));
        QPainterPath ring;
        ring.addEllipse(lens, 7, 7);
        QRadialGradient glass(lens + QPointF(-2, -2), 8);
        glass.setColorAt(0, QColor(255, 255, 255, 200));
        glass.setColorAt(1, QColor(0xb8, 0xe0, 0xf5, 150));
        p.setPen(QPen(kInk, 4.2));
        p.setBrush(glass);
        p.drawPath(ring);
        p.setPen(QPen(QColor(0xb0, 0xb8, 0xc4), 2.4));
        p.drawPath(ring);
        p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(lens.x() - 4.5, lens.y() - 4.5, 9, 9), 100 * 16, 60 * 16);
        break;
    }
    case Prop::Envelope: {
        QPointF at = R.hand + QPointF(-1, -6);
        double size = 1.0, angle = -10;
        if (t > 0.5) {
            const double u = (t - 0.5) * 2;
            at += QPointF(15, -17) * u;
            size = 1.0 - 0.45 * u;
            angle = -10 - 25 * u;
            // speed lines trailing behind the envelope
            const QPointF dir = QPointF(15, -17) / std::hypot(15.0, 17.0);
            const QPointF across(-dir.y(), dir.x());
            p.setPen(QPen(accent, 1.3, Qt::SolidLine, Qt::RoundCap));
            for (int i = -1; i <= 1; ++i) {
                const QPointF from = at - dir * (9 + std::abs(i) * 1.5) + across * (i * 3.2);
                p.drawLine(from, from - dir * (3 + 3 * u));
            }
        }
        p.translate(at);
        p.rotate(angle);
        p.scale(size, size);
        QPainterPath env;
        env.addRoundedRect(QRectF(-9, -6, 18, 12), 1.4, 1.4);
        outlined(p, env, QColor(0xff, 0xf9, 0xec), kInk, 1.2);
        p.setPen(QPen(kInk, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath flap;
        flap.moveTo(-8.5, -5.5);
        flap.lineTo(0, 1);
        flap.lineTo(8.5, -5.5);
        p.drawPath(flap);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0x4f, 0x4f));
        p.drawEllipse(QPointF(0, 0.6), 1.8, 1.8);
        break;
    }
    case Prop::Clipboard: {
        p.setTransform(boardFrame(f), true);
        QPainterPath board;
        board.addRoundedRect(QRectF(-10, -12, 20, 25), 2, 2);
        outlined(p, board, QColor(0xb9, 0x86, 0x4e), kInk, 1.2);
        paperSheet(p, QRectF(-8, -9.5, 16, 20.5), 2.5);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(-4.5, -14, 9, 4.5), 1.2, 1.2);
        outlined(p, clip, QColor(0xa0, 0xa8, 0xb4), kInk, 1.0);
        const double done = t * 3.0;
        for (int row = 0; row < 3; ++row) {
            const double y = -5 + 6 * row;
            p.setPen(QPen(kPaperLine, 1.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(-1.5, y), QPointF(5.5, y));
            QPainterPath box;
            box.addRect(QRectF(-6.2, y - 1.8, 3.6, 3.6));
            p.setPen(QPen(kInk, 0.8));
            p.setBrush(Qt::white);
            p.drawPath(box);
            if (done >= row + 0.6) {
                p.setPen(QPen(QColor(0x1f, 0xa8, 0x6a), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPainterPath tick;
                tick.moveTo(-6, y);
                tick.lineTo(-4.6, y + 1.4);
                tick.lineTo(-2, y - 2.6);
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
            }
        }
        break;
    }
    case Prop::Calendar: {
        const QRectF r(c.x() - 1, c.y() - 10, 22, 20);
        QPainterPath page;
        page.addRoundedRect(r, 2, 2);
        outlined(p, page, kPaper, kInk, 1.2);
        QPainterPath head;
        head.addRoundedRect(QRectF(r.left(), r.top(), r.width(), 5.5), 2, 2);
        head.addRect(QRectF(r.left(), r.top() + 3, r.width(), 2.5));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawPath(head.simplified());
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(page);
        const int day = std::min(6, int(t * 7));
        for (int i = 0; i < 8; ++i) {
            const QPointF d(r.left() + 3.5 + (i % 4) * 4.5, r.top() + 9 + (i / 4) * 5);
            p.setPen(Qt::NoPen);
            p.setBrush(i == day ? accent : QColor(0xc4, 0xcb, 0xd6));
            p.drawEllipse(d, i == day ? 1.9 : 1.2, i == day ? 1.9 : 1.2);
        }
        p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + 5, r.top() - 1.5), QPointF(r.left() + 5, r.top() + 2));
        p.drawLine(QPointF(r.right() - 5, r.top() - 1.5), QPointF(r.right() - 5, r.top() + 2));
        break;
    }
    case Prop::Document: {
        const QPointF at = lerp(QPointF(c.x(), -2), c + QPointF(0, -10), std::min(1.0, t));
        p.translate(at);
        p.rotate((1 - t) * 24);
        const QRectF r(-8, -10, 16, 20);
        paperSheet(p, r, 4);
        textLines(p, r.adjusted(3, 5, -3, -2), 4, 3);
        if (t < 0.5) {
            p.resetTransform();
            break;
        }
        break;
    }
    case Prop::Handover: {
        p.translate(R.hand + QPointF(2, -6));
        p.rotate(8 * t);
        const QRectF r(-7, -9, 14, 18);
        paperSheet(p, r, 3.5);
        textLines(p, r.adjusted(2.5, 4.5, -2.5, -2), 4, 3);
        break;
    }
    }
    p.restore();
}

QPainterPath star(QPointF c, double r) {
    QPainterPath s;
    s.moveTo(c + QPointF(0, -r));
    s.quadTo(c, c + QPointF(r, 0));
    s.quadTo(c, c + QPointF(0, r));
    s.quadTo(c, c + QPointF(-r, 0));
    s.quadTo(c, c + QPointF(0, -r));
    return s;
}

QPainterPath gear(QPointF c, double r, int teeth, double angle) {
    QPainterPath g;
    const int n = teeth * 4;
    for (int i = 0; i < n; ++i) {
        const double a = rad(angle) + 2 * kPi * i / n;
        const double rr = (i % 4 < 2) ? r : r * 0.74;
        const QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * rr;
        i == 0 ? g.moveTo(pt) : g.lineTo(pt);
    }
    g.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r * 0.3, r * 0.3);
    return g.subtracted(hole);
}

void drawZ(QPainter& p, QPointF c, double s, const QColor& colour) {
    QPainterPath z;
    z.moveTo(c + QPointF(-s, -s));
    z.lineTo(c + QPointF(s, -s));
    z.lineTo(c + QPointF(-s, s));
    z.lineTo(c + QPointF(s, s));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s * 0.9 + 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(z);
    p.setPen(QPen(colour, s * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(z);
}

void drawMark(QPainter& p, const Figure& f, const Pose& pose, const ArmGeometry& R) {
    const QPointF a = f.markAnchor();
    const QPointF h = f.headCentre();
    const double t = pose.markT;
    const QColor accent = f.accent();
    p.save();
    switch (pose.mark) {
    case Mark::None:
        break;
    case Mark::Exclaim: {
        const double k = 0.65 + 0.35 * t;
        QPainterPath bubble;
        bubble.addEllipse(a, 7.5 * k, 7.5 * k);
        outlined(p, bubble, accent, Qt::white, 1.6);
        p.setPen(QPen(Qt::white, 2.8 * k, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a + QPointF(0, -4 * k), a + QPointF(0, 1.2 * k));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(a + QPointF(0, 4.2 * k), 1.5 * k, 1.5 * k);
        break;
    }
    case Mark::Question: {
        p.translate(a);
        p.rotate((t - 0.5) * 24);
        p.scale(1.25, 1.25);
        QPainterPath q;
        q.moveTo(-3.2, -3.0);
        q.cubicTo(-3.2, -7.4, 3.6, -7.6, 3.6, -3.3);
        q.cubicTo(3.6, -0.6, 0, -0.2, 0, 2.6);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 4.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(q);
        p.setPen(QPen(accent, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(q);
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(accent);
        p.drawEllipse(QPointF(0, 6.2), 1.9, 1.9);
        break;
    }
    case Mark::Sweat: {
        const QPointF d = h + QPointF(19, -9 + 9 * t);
        QPainterPath drop;
        drop.moveTo(d + QPointF(0, -5));
        drop.cubicTo(d + QPointF(1.5, -2), d + QPointF(3.6, 0), d + QPointF(3.6, 2));
        drop.cubicTo(d + QPointF(3.6, 4.4), d + QPointF(1.8, 5.4), d + QPointF(0, 5.4));
        drop.cubicTo(d + QPointF(-1.8, 5.4), d + QPointF(-3.6, 4.4), d + QPointF(-3.6, 2));
        drop.cubicTo(d + QPointF(-3.6, 0), d + QPointF(-1.5, -2), d + QPointF(0, -5));
        outlined(p, drop, QColor(0x8c, 0xd3, 0xff), QColor(0x2c, 0x78, 0xb0), 1.1);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(d + QPointF(-1.2, 1.6), 0.9, 1.3);
        break;
    }
    case Mark::Sparkles: {
        const QPointF spots[] = {h + QPointF(-30, -14), h + QPointF(28, -20), h + QPointF(33, 6), h + QPointF(-33, 12)};
        const double phase[] = {0.0, 0.35, 0.7, 0.5};
        for (int i = 0; i < 4; ++i) {
            const double k = 0.35 + 0.65 * std::abs(std::sin(kPi * (t + phase[i])));
            outlined(p, star(spots[i], 5.5 * k), QColor(0xff, 0xd5, 0x4a), QColor(0xc0, 0x86, 0x10), 0.8);
        }
        break;
    }
    case Mark::Confetti: {
        const QColor colours[] = {QColor(0xff, 0x6b, 0x6b), QColor(0xff, 0xd1, 0x4a), QColor(0x4a, 0xc2, 0xff),
                                  QColor(0x6b, 0xd9, 0x8a), QColor(0xc0, 0x7b, 0xff), accent};
        for (int i = 0; i < 16; ++i) {
            const double x = 8 + std::fmod(i * 37.3, 84.0);
            const double y = 4 + std::fmod(i * 23.7, 30.0) + t * 14;
            p.save();
            p.translate(x, y);
            p.rotate(i * 47 + t * 140);
            p.setPen(Qt::NoPen);
            p.setBrush(colours[i % 6]);
            p.drawRoundedRect(QRectF(-1.8, -0.9, 3.6, 1.8), 0.5, 0.5);
            p.restore();
        }
        break;
    }
    case Mark::Zzz: {
        const int count = 1 + int(t * 2.99);
        const QColor colour = accent.darker(115);
        for (int i = 0; i < count; ++i)
            drawZ(p, a + QPointF(-6 + i * 5.5, 6 - i * 7 - t * 2), 1.8 + i * 0.7, colour);
        break;
    }
    case Mark::Thought: {
        const QColor fill(255, 255, 255);
        const QColor line = accent.darker(140);
        QPainterPath small1, small2;
        small1.addEllipse(h + QPointF(18, -16), 1.8, 1.8);
        small2.addEllipse(h + QPointF(23, -22), 2.6, 2.6);
        outlined(p, small1, fill, line, 1.0);
        if (t >= 0.3)
            outlined(p, small2, fill, line, 1.0);
        if (t >= 0.6) {
            const QPointF cc = a + QPointF(3, -5);
            QPainterPath cloud;
            cloud.addEllipse(cc + QPointF(-5, 1), 5, 4.2);
            cloud.addEllipse(cc + QPointF(0, -2), 5.5, 4.8);
            cloud.addEllipse(cc + QPointF(5, 1), 5, 4.2);
            cloud.addEllipse(cc + QPointF(0, 2.6), 5, 3.2);
            outlined(p, cloud.simplified(), fill, line, 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(line);
            const int dots = 1 + int((t - 0.6) / 0.4 * 2.99);
            for (int i = 0; i < dots; ++i)
                p.drawEllipse(cc + QPointF(-4 + 4 * i, 0.6), 1.1, 1.1);
        }
        break;
    }
    case Mark::Gears: {
        const QColor metal(0xb6, 0xc2, 0xd0), dark(0x44, 0x55, 0x66);
        outlined(p, gear(a + QPointF(1, 3), 7, 8, t * 45), accent, dark, 1.0);
        outlined(p, gear(a + QPointF(-8.4, -5.4), 4.6, 6, -t * 60 + 15), metal, dark, 1.0);
        break;
    }
    case Mark::Heart: {
        const double k = 0.75 + 0.25 * t;
        const QPointF c = a + QPointF(0, 5 - 4 * t);
        QPainterPath heart;
        heart.moveTo(c + QPointF(0, 5.5) * k);
        heart.cubicTo(c + QPointF(-7, 0) * k, c + QPointF(-5, -6) * k, c + QPointF(0, -2.5) * k);
        heart.cubicTo(c + QPointF(5, -6) * k, c + QPointF(7, 0) * k, c + QPointF(0, 5.5) * k);
        outlined(p, heart, QColor(0xff, 0x6f, 0x8e), QColor(0xb0, 0x2a, 0x4a), 1.1);
        break;
    }
    case Mark::Swap: {
        p.translate(a + QPointF(0, 3));
        p.rotate(t * 120);
        const QColor line = accent.darker(120);
        for (int i = 0; i < 2; ++i) {
            p.save();
            p.rotate(i * 180);
            QPainterPath arc;
            arc.arcMoveTo(QRectF(-6.5, -6.5, 13, 13), 20);
            arc.arcTo(QRectF(-6.5, -6.5, 13, 13), 20, 130);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 4.2, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(arc);
            p.setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(arc);
            const QPointF end = arc.currentPosition();
            QPainterPath head;
            head.moveTo(end + QPointF(-3.2, -1.2));
            head.lineTo(end + QPointF(0.6, 2.6));
            head.lineTo(end + QPointF(2.4, -2.6));
            head.closeSubpath();
            outlined(p, head, line, line, 0.8);
            p.restore();
        }
        break;
    }
    case Mark::Motion: {
        const QPointF c = R.hand + QPointF(5, -2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accent, 1.4, Qt::SolidLine, Qt::RoundCap));
        const double turn = t < 0.5 ? 0 : 180;
        p.drawArc(QRectF(c.x() - 5, c.y() - 5, 10, 10), int((300 + turn) * 16), 70 * 16);
        p.drawArc(QRectF(c.x() - 8, c.y() - 8, 16, 16), int((300 + turn) * 16), 70 * 16);
        break;
    }
    case Mark::Note: {
        const QPointF c = a + QPointF(-2 + 3 * t, 6 - 7 * t);
        const QColor colour = accent.darker(120);
        p.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath stem;
        stem.moveTo(c + QPointF(2.4, 1.2));
        stem.lineTo(c + QPointF(2.4, -8));
        stem.quadTo(c + QPointF(5, -6), c + QPointF(6, -3.5));
        p.drawPath(stem);
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(stem);
        QPainterPath blob;
        blob.addEllipse(c + QPointF(0, 1.6), 2.8, 2.1);
        outlined(p, blob, colour, Qt::white, 0.9);
        break;
    }
    }
    p.restore();
}

} // namespace

QString Pose::key() const {
    QStringList k{num(scale),
                  num(squash),
                  num(lift),
                  num(lean),
                  num(tilt),
                  num(shiftX),
                  QString::number(int(eyes)),
                  num(lookX),
                  num(lookY),
                  QString::number(int(mouth)),
                  QString::number(int(brow)),
                  num(armL),
                  num(armR),
                  num(bendL),
                  num(bendR),
                  QString::number(int(prop)),
                  num(propT),
                  QString::number(int(mark)),
                  num(markT),
                  num(special),
                  QString::number(blush)};
    k << (handL ? num(handL->x()) + ',' + num(handL->y()) : QString("-"));
    k << (handR ? num(handR->x()) + ',' + num(handR->y()) : QString("-"));
    return k.join('|');
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

void outlined(QPainter& p, const QPainterPath& path, const QBrush& fill, const QColor& line, double width) {
    p.setPen(QPen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

void limb(QPainter& p, const ArmGeometry& arm, double thickness, const QColor& fill, const QColor& line) {
    QPainterPath path;
    path.moveTo(arm.shoulder);
    path.lineTo(arm.elbow);
    path.lineTo(arm.hand);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(line, thickness + 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(fill, thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void drawEye(QPainter& p, QPointF c, const EyeStyle& s, const Pose& pose, bool right) {
    const QPointF look(pose.lookX * s.rx * 0.38, pose.lookY * s.ry * 0.32);
    p.save();
    switch (pose.eyes) {
    case Eyes::Closed:
    case Eyes::Happy: {
        QPainterPath arc;
        const double dir = pose.eyes == Eyes::Happy ? -1.0 : 1.0;
        arc.moveTo(c + QPointF(-s.rx * 0.85, 0));
        arc.quadTo(c + QPointF(0, dir * s.ry * 0.9), c + QPointF(s.rx * 0.85, 0));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(s.line, s.lineWidth * 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(arc);
        break;
    }
    case Eyes::Squint: {
        const double side = right ? -1.0 : 1.0;
        QPainterPath v;
        v.moveTo(c + QPointF(-side * s.rx * 0.7, -s.ry * 0.55));
        v.lineTo(c + QPointF(side * s.rx * 0.6, 0));
        v.lineTo(c + QPointF(-side * s.rx * 0.7, s.ry * 0.55));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(s.line, s.lineWidth * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(v);
        break;
    }
    case Eyes::Open:
    case Eyes::Half:
    case Eyes::Wide: {
        const double grow = pose.eyes == Eyes::Wide ? 1.12 : 1.0;
        QPainterPath white;
        white.addEllipse(c, s.rx * grow, s.ry * grow);
        if (s.white.alpha() > 0)
            outlined(p, white, s.white, s.line, s.lineWidth);
        p.setClipPath(white);
        if (s.irisR > 0) {
            p.setPen(Qt::NoPen);
            QRadialGradient g(c + look + QPointF(0, s.irisR * 0.4), s.irisR);
            g.setColorAt(0, s.iris.lighter(125));
            g.setColorAt(1, s.iris);
            p.setBrush(g);
            p.drawEllipse(c + look, s.irisR, s.irisR);
            p.setBrush(s.pupil);
            const double pr = s.pupilR * (pose.eyes == Eyes::Wide ? 0.8 : 1.0);
            p.drawEllipse(c + look, pr, pr);
            p.setBrush(Qt::white);
            p.drawEllipse(c + look + QPointF(-s.irisR * 0.35, -s.irisR * 0.4), s.irisR * 0.3, s.irisR * 0.3);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(s.pupil);
            p.drawEllipse(c + look, s.rx * grow, s.ry * grow);
            p.setBrush(Qt::white);
            p.drawEllipse(c + look + QPointF(-s.rx * 0.3, -s.ry * 0.35), s.rx * 0.38, s.rx * 0.38);
        }
        if (pose.eyes == Eyes::Half) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.lid);
            p.drawRect(QRectF(c.x() - s.rx * 1.5, c.y() - s.ry * 1.5, s.rx * 3, s.ry * 1.5));
        }
        p.setClipping(false);
        if (pose.eyes == Eyes::Half) {
            p.setPen(QPen(s.line, s.lineWidth * 1.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(-s.rx * 1.0, 0), c + QPointF(s.rx * 1.0, 0));
        }
        if (s.white.alpha() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(s.line, s.lineWidth));
            p.drawEllipse(c, s.rx * grow, s.ry * grow);
        }
        break;
    }
    }
    p.restore();
}

void drawMouth(QPainter& p, QPointF c, double w, Mouth m, const QColor& line, const QColor& inside, double lw) {
    p.save();
    const QPen pen(line, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const double h = w / 2;
    switch (m) {
    case Mouth::Smile:
        path.moveTo(c + QPointF(-h, -h * 0.25));
        path.quadTo(c + QPointF(0, h * 0.75), c + QPointF(h, -h * 0.25));
        p.drawPath(path);
        break;
    case Mouth::Flat:
        p.drawLine(c + QPointF(-h * 0.7, 0), c + QPointF(h * 0.7, 0));
        break;
    case Mouth::Frown:
        path.moveTo(c + QPointF(-h * 0.8, h * 0.35));
        path.quadTo(c + QPointF(0, -h * 0.45), c + QPointF(h * 0.8, h * 0.35));
        p.drawPath(path);
        break;
    case Mouth::Wavy:
        path.moveTo(c + QPointF(-h, 0));
        path.cubicTo(c + QPointF(-h * 0.5, -h * 0.45), c + QPointF(-h * 0.2, h * 0.45), c + QPointF(0, 0));
        path.cubicTo(c + QPointF(h * 0.2, -h * 0.45), c + QPointF(h * 0.5, h * 0.45), c + QPointF(h, 0));
        p.drawPath(path);
        break;
    case Mouth::Grin:
    case Mouth::Open:
    case Mouth::Talk:
    case Mouth::Oh:
    case Mouth::Yawn: {
        if (m == Mouth::Grin) {
            path.moveTo(c + QPointF(-h * 1.05, -h * 0.25));
            path.quadTo(c + QPointF(0, -h * 0.05), c + QPointF(h * 1.05, -h * 0.25));
            path.quadTo(c + QPointF(0, h * 1.35), c + QPointF(-h * 1.05, -h * 0.25));
        } else if (m == Mouth::Open) {
            path.moveTo(c + QPointF(-h * 0.8, -h * 0.2));
            path.quadTo(c + QPointF(0, -h * 0.05), c + QPointF(h * 0.8, -h * 0.2));
            path.quadTo(c + QPointF(0, h * 1.2), c + QPointF(-h * 0.8, -h * 0.2));
        } else if (m == Mouth::Talk) {
            path.addEllipse(c + QPointF(0, h * 0.15), h * 0.55, h * 0.4);
        } else if (m == Mouth::Oh) {
            path.addEllipse(c + QPointF(0, h * 0.2), h * 0.38, h * 0.46);
        } else {
            path.addEllipse(c + QPointF(0, h * 0.3), h * 0.55, h * 0.8);
        }
        p.setBrush(inside);
        p.drawPath(path);
        if (m == Mouth::Grin || m == Mouth::Open) {
            // tongue
            p.save();
            p.setClipPath(path);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xf0, 0x7a, 0x8a));
            p.drawEllipse(c + QPointF(0, h * 0.75), h * 0.5, h * 0.3);
            p.restore();
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        break;
    }
    }
    p.restore();
}

void drawBrow(QPainter& p, QPointF c, double w, Brow b, bool right, const QColor& colour, double lw, double lift) {
    const double side = right ? 1.0 : -1.0; // outer end lies on this side
    double inner = 0, outer = 0;            // upward offsets of the ends
    switch (b) {
    case Brow::Neutral:
        break;
    case Brow::Raised:
        inner = outer = 2.2;
        break;
    case Brow::Worried:
        inner = 2.2;
        outer = -0.8;
        break;
    case Brow::Focused:
        inner = -1.6;
        outer = 0.8;
        break;
    }
    const QPointF in = c + QPointF(-side * w / 2, -inner - lift);
    const QPointF out = c + QPointF(side * w / 2, -outer - lift);
    QPainterPath path;
    path.moveTo(in);
    path.quadTo((in + out) / 2 + QPointF(0, -1.2), out);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, lw, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.restore();
}

void drawPose(QPainter& p, const Figure& figure, const Pose& pose0) {
    Pose pose = pose0;
    applyPropReach(figure, pose);
    p.save();
    // soft ground shadow: stays on the ground and thins as the figure rises
    {
        const double lift = std::clamp(pose.lift, 0.0, 30.0);
        const double w = 27 * kFigure * pose.scale * (1 + pose.squash) * (1 - lift / 60);
        QRadialGradient g(QPointF(50 + pose.shiftX, 95), w);
        g.setColorAt(0, QColor(20, 20, 40, int(70 * (1 - lift / 45) * std::min(1.0, pose.scale * 1.5))));
        g.setColorAt(1, QColor(20, 20, 40, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.save();
        p.translate(50 + pose.shiftX, 95);
        p.scale(1, 0.16);
        p.translate(-50 - pose.shiftX, -95);
        p.drawEllipse(QPointF(50 + pose.shiftX, 95), w, w);
        p.restore();
    }
    p.translate(50 + pose.shiftX, 95 - pose.lift);
    p.rotate(pose.lean);
    p.scale(kFigure * pose.scale * (1 + pose.squash), kFigure * pose.scale * (1 - pose.squash));
    p.translate(-50, -95);
    figure.drawBack(p, pose);
    figure.drawBody(p, pose);
    const ArmGeometry L = solveArm(figure, pose, false), R = solveArm(figure, pose, true);
    drawProp(p, figure, pose, R);
    figure.drawArm(p, L, false, pose);
    figure.drawArm(p, R, true, pose);
    drawMark(p, figure, pose, R);
    p.restore();
}

} // namespace chargen
