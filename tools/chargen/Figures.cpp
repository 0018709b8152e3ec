// The four characters. Each draws itself in a 100 x 100 unit cell, feet on y = 95.
#include "Figure.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace chargen {

namespace {

constexpr double kPi = std::numbers::pi;

QRadialGradient shade(QPointF centre, double r, const QColor& light, const QColor& base) {
    QRadialGradient g(centre + QPointF(-r * 0.35, -r * 0.45), r * 1.3);
    g.setColorAt(0, light);
    g.setColorAt(0.55, base);
    g.setColorAt(1, base.darker(118));
    return g;
}

void withHead(QPainter& p, QPointF neck, double tilt) {
    p.translate(neck);
    p.rotate(tilt);
    p.translate(-neck);
}

// ---------------------------------------------------------------------------------------------------------------
// dorak: a sturdy owl who sits on the board; indigo plumage, a cream vest of feathers, a burgundy bow tie.
class Dorak final : public Figure {
    const QColor body{0x46, 0x52, 0x96}, bodyLight{0x6a, 0x79, 0xc4}, line{0x22, 0x27, 0x4e};
    const QColor belly{0xf1, 0xe4, 0xc4}, bellyMark{0xc4, 0xae, 0x84}, disc{0xe4, 0xe8, 0xf6};
    const QColor beak{0xf4, 0xa1, 0x36}, beakLine{0x9a, 0x56, 0x12}, tie{0xb3, 0x2e, 0x4b};

public:
    QString id() const override { return "dorak"; }
    QString name() const override { return "Dorak"; }
    QColor accent() const override { return QColor(0xe0, 0x8a, 0x1e); }
    QPointF shoulder(bool right) const override { return {right ? 73.5 : 26.5, 63}; }
    double armAngle(double a) const override { return a <= 90 ? a : 90 + (a - 90) * 0.45; }
    double upperArm() const override { return 11; }
    double foreArm() const override { return 10; }
    QPointF chest() const override { return {50, 73}; }
    QPointF markAnchor() const override { return {83, 13}; }
    QPointF headCentre() const override { return {50, 38}; }

    void drawBody(QPainter& p, const Pose& pose) const override {
        // feet
        for (double x : {40.0, 60.0}) {
            QPainterPath foot;
            foot.addEllipse(QPointF(x, 93), 6.5, 3.4);
            outlined(p, foot, beak, beakLine, 1.4);
            p.setPen(QPen(beakLine, 0.9, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x - 2.2, 92.5), QPointF(x - 2.2, 95.5));
            p.drawLine(QPointF(x + 2.2, 92.5), QPointF(x + 2.2, 95.5));
        }
        // body
        QPainterPath torso;
        torso.addEllipse(QRectF(22, 46, 56, 48));
        outlined(p, torso, shade({50, 66}, 30, bodyLight, body), line, 2.0);
        QPainterPath vest;
        vest.addEllipse(QRectF(33, 57, 34, 34));
        p.setPen(Qt::NoPen);
        p.setBrush(belly);
        p.drawPath(vest);
        p.setPen(QPen(bellyMark, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const double rows[][2] = {{66, 3}, {73, 4}, {80, 3}, {86, 2}};
        for (auto [y, n] : rows) {
            for (int i = 0; i < int(n); ++i) {
                const double x = 50 + (i - (n - 1) / 2) * 7;
                p.drawArc(QRectF(x - 2.6, y - 2.6, 5.2, 5.2), 200 * 16, 140 * 16);
            }
        }
        // bow tie
        QPainterPath bow;
        bow.moveTo(50, 61);
        bow.lineTo(42, 57);
        bow.lineTo(42, 65);
        bow.closeSubpath();
        bow.moveTo(50, 61);
        bow.lineTo(58, 57);
        bow.lineTo(58, 65);
        bow.closeSubpath();
        outlined(p, bow, tie, line, 1.3);
        QPainterPath knot;
        knot.addRoundedRect(QRectF(47.6, 58.7, 4.8, 4.6), 1.4, 1.4);
        outlined(p, knot, tie.lighter(120), line, 1.1);

        // head
        p.save();
        withHead(p, {50, 56}, pose.tilt);
        const double turn = pose.special * 7.0; // an owl turns its head to look around
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath tuft;
            tuft.moveTo(50 + side * 16, 22);
            tuft.quadTo(50 + side * 24, 14, 50 + side * 26, 5.5);
            tuft.quadTo(50 + side * 30, 16, 50 + side * 30, 28);
            tuft.closeSubpath();
            outlined(p, tuft, body, line, 1.8);
        }
        QPainterPath head;
        head.addEllipse(QRectF(19, 15, 62, 43));
        outlined(p, head, shade({50, 36}, 30, bodyLight, body), line, 2.0);
        p.save();
        p.setClipPath(head);
        p.translate(turn, 0);
        // facial discs
        QPainterPath discs;
        discs.addEllipse(QPointF(38.5, 38), 13.2, 12.5);
        discs.addEllipse(QPointF(61.5, 38), 13.2, 12.5);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawPath(discs.simplified());
        const EyeStyle eye{8.8,  8.8,  Qt::white, QColor(0xf1, 0x9a, 0x1c), 5.9, QColor(0x1c, 0x14, 0x10), 3.2,
                           body, line, 1.4};
        drawEye(p, {38.5, 38}, eye, pose, false);
        drawEye(p, {61.5, 38}, eye, pose, true);
        drawBrow(p, {38, 26.5}, 13, pose.brow, false, line, 2.4);
        drawBrow(p, {62, 26.5}, 13, pose.brow, true, line, 2.4);
        if (pose.blush) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xff, 0x8f, 0xa3, 150));
            p.drawEllipse(QPointF(30, 48), 4, 2.3);
            p.drawEllipse(QPointF(70, 48), 4, 2.3);
        }
        drawBeak(p, pose.mouth);
        p.restore();
        p.restore();
    }

    void drawBeak(QPainter& p, Mouth m) const {
        const bool open =
            m == Mouth::Open || m == Mouth::Talk || m == Mouth::Oh || m == Mouth::Yawn || m == Mouth::Grin;
        const double drop = m == Mouth::Yawn ? 7 : m == Mouth::Open || m == Mouth::Grin ? 4.5 : m == Mouth::Oh ? 4 : 3;
        if (open) {
            QPainterPath inside;
            inside.moveTo(46, 47);
            inside.lineTo(54, 47);
            inside.lineTo(50, 49 + drop);
            inside.closeSubpath();
            outlined(p, inside, QColor(0x6e, 0x1f, 0x2a), beakLine, 1.0);
            QPainterPath lower;
            lower.moveTo(47.2, 48.5 + drop * 0.35);
            lower.lineTo(52.8, 48.5 + drop * 0.35);
            lower.lineTo(50, 51 + drop);
            lower.closeSubpath();
            outlined(p, lower, beak.darker(108), beakLine, 1.2);
        }
        QPainterPath upper;
        upper.moveTo(45, 44);
        upper.quadTo(50, 41.5, 55, 44);
        upper.quadTo(53, 49.5, 50, open ? 50 : 53);
        upper.quadTo(47, 49.5, 45, 44);
        outlined(p, upper, beak, beakLine, 1.3);
        if (m == Mouth::Frown || m == Mouth::Wavy || m == Mouth::Flat) {
            p.setPen(QPen(line, 1.1, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            if (m == Mouth::Frown) {
                p.drawArc(QRectF(40, 52, 5, 4), 30 * 16, 120 * 16);
                p.drawArc(QRectF(55, 52, 5, 4), 30 * 16, 120 * 16);
            } else if (m == Mouth::Wavy) {
                p.drawLine(QPointF(41, 54), QPointF(44, 53));
                p.drawLine(QPointF(56, 53), QPointF(59, 54));
            }
        }
        if (m == Mouth::Smile || m == Mouth::Grin) {
            p.setPen(QPen(line, 1.1, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(41, 49, 5, 4), 200 * 16, 110 * 16);
            p.drawArc(QRectF(54, 49, 5, 4), 230 * 16, 110 * 16);
        }
    }

    void drawArm(QPainter& p, const ArmGeometry& arm, bool right, const Pose&) const override {
        // a wing: tapered from the shoulder, rounded at the tip, a few flight feathers
        const QPointF d = arm.hand - arm.elbow;
        const double len = std::hypot(d.x(), d.y());
        const QPointF u = len > 0 ? d / len : QPointF(0, 1);
        QPainterPath wing;
        wing.moveTo(arm.shoulder);
        wing.lineTo(arm.elbow);
        wing.lineTo(arm.hand);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(line, 12.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wing);
        p.setPen(QPen(body.darker(108), 9.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wing);
        const QPointF n(-u.y(), u.x());
        p.setPen(QPen(bodyLight, 1.1, Qt::SolidLine, Qt::RoundCap));
        for (int i = -1; i <= 1; ++i) {
            const QPointF base = arm.hand - u * 4.0 + n * (i * 2.4);
            p.drawLine(base, base + u * 3.2);
        }
        Q_UNUSED(right);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// temsa: a slim fox who helps with clients; russet coat, cream muzzle, teal scarf, a brush of a tail.
class Temsa final : public Figure {
    const QColor fur{0xe8, 0x73, 0x2c}, furLight{0xff, 0xa4, 0x5c}, line{0x6e, 0x2c, 0x0c};
    const QColor cream{0xff, 0xf4, 0xe3}, dark{0x3a, 0x27, 0x22}, scarf{0x17, 0x9c, 0x8c};

public:
    QString id() const override { return "temsa"; }
    QString name() const override { return "Temsa"; }
    QColor accent() const override { return QColor(0x14, 0x9a, 0x8a); }
    QPointF shoulder(bool right) const override { return {right ? 59.5 : 40.5, 60}; }
    double upperArm() const override { return 10.5; }
    double foreArm() const override { return 10; }
    QPointF chest() const override { return {50, 72}; }
    QPointF markAnchor() const override { return {82, 14}; }
    QPointF headCentre() const override { return {50, 36}; }

    void drawBack(QPainter& p, const Pose& pose) const override {
        p.save();
        p.translate(58, 86);
        p.rotate(pose.special * 14.0);
        p.translate(-58, -86);
        QPainterPath tail;
        tail.moveTo(55, 88);
        tail.cubicTo(76, 94, 96, 76, 88, 48);
        tail.cubicTo(86, 40, 80, 36, 76, 38);
        tail.cubicTo(80, 50, 79, 66, 60, 78);
        tail.closeSubpath();
        QLinearGradient g(60, 88, 88, 44);
        g.setColorAt(0, fur.darker(108));
        g.setColorAt(1, furLight);
        outlined(p, tail, g, line, 1.8);
        QPainterPath tip;
        tip.addEllipse(QPointF(83, 40), 10, 10);
        p.save();
        p.setClipPath(tail);
        p.setPen(Qt::NoPen);
        p.setBrush(cream);
        p.drawPath(tip);
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(line, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tail);
        p.restore();
    }

    void drawBody(QPainter& p, const Pose& pose) const override {
        for (double x : {44.0, 56.0}) {
            QPainterPath leg;
            leg.addRoundedRect(QRectF(x - 4, 82, 8, 13), 3.5, 3.5);
            outlined(p, leg, dark, line, 1.3);
        }
        QPainterPath torso;
        torso.moveTo(43, 52);
        torso.cubicTo(36, 60, 33, 80, 39, 89);
        torso.quadTo(50, 93, 61, 89);
        torso.cubicTo(67, 80, 64, 60, 57, 52);
        torso.closeSubpath();
        outlined(p, torso, shade({50, 70}, 18, furLight, fur), line, 1.9);
        QPainterPath chestFur;
        chestFur.addEllipse(QRectF(43, 57, 14, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(cream);
        p.drawPath(chestFur.intersected(torso));
        // scarf with its loose end
        QPainterPath end;
        end.moveTo(54, 54);
        end.quadTo(59, 60, 58, 68);
        end.lineTo(62.5, 66.5);
        end.quadTo(63, 59, 58.5, 53);
        end.closeSubpath();
        outlined(p, end, scarf.darker(115), line, 1.4);
        QPainterPath band;
        band.addRoundedRect(QRectF(38, 49, 24, 8), 4, 4);
        outlined(p, band, scarf, line, 1.5);
        p.setPen(QPen(scarf.lighter(135), 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(41, 52), QPointF(59, 52));

        p.save();
        withHead(p, {50, 52}, pose.tilt);
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath ear;
            ear.moveTo(50 + side * 7, 22);
            ear.quadTo(50 + side * 15, 10, 50 + side * 17, 3.5);
            ear.quadTo(50 + side * 24, 16, 50 + side * 21, 30);
            ear.closeSubpath();
            outlined(p, ear, fur, line, 1.8);
            QPainterPath inner;
            inner.moveTo(50 + side * 11, 22);
            inner.quadTo(50 + side * 15.5, 14, 50 + side * 17, 9);
            inner.quadTo(50 + side * 20.5, 17, 50 + side * 18.5, 26);
            inner.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(dark);
            p.drawPath(inner);
        }
        QPainterPath head;
        head.moveTo(50, 17);
        head.cubicTo(62, 17, 71, 24, 72, 35);
        head.lineTo(79, 43);
        head.quadTo(68, 45, 64, 47);
        head.quadTo(58, 53, 50, 54);
        head.quadTo(42, 53, 36, 47);
        head.quadTo(32, 45, 21, 43);
        head.lineTo(28, 35);
        head.cubicTo(29, 24, 38, 17, 50, 17);
        outlined(p, head, shade({50, 34}, 22, furLight, fur), line, 1.9);
        QPainterPath muzzle;
        muzzle.moveTo(31, 44.5);
        muzzle.cubicTo(40, 36, 46, 38, 50, 40);
        muzzle.cubicTo(54, 38, 60, 36, 69, 44.5);
        muzzle.quadTo(60, 53, 50, 54);
        muzzle.quadTo(40, 53, 31, 44.5);
        p.setPen(Qt::NoPen);
        p.setBrush(cream);
        p.drawPath(muzzle.intersected(head));
        const EyeStyle eye{3.6, 4.5, Qt::transparent, dark, 0, dark, 0, fur, dark, 1.3};
        drawEye(p, {41, 34}, eye, pose, false);
        drawEye(p, {59, 34}, eye, pose, true);
        drawBrow(p, {40.5, 27.5}, 7, pose.brow, false, dark, 1.6);
        drawBrow(p, {59.5, 27.5}, 7, pose.brow, true, dark, 1.6);
        if (pose.blush || true) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xff, 0x8a, 0x8a, pose.blush ? 170 : 70));
            p.drawEllipse(QPointF(35, 42), 3.4, 2);
            p.drawEllipse(QPointF(65, 42), 3.4, 2);
        }
        QPainterPath nose;
        nose.moveTo(46.6, 42);
        nose.quadTo(50, 40.4, 53.4, 42);
        nose.quadTo(52, 45.2, 50, 45.4);
        nose.quadTo(48, 45.2, 46.6, 42);
        outlined(p, nose, dark, dark, 0.8);
        drawMouth(p, {50, 48.3}, 7.5, pose.mouth, dark, QColor(0x6a, 0x1c, 0x24), 1.3);
        p.restore();
    }

    void drawArm(QPainter& p, const ArmGeometry& arm, bool, const Pose&) const override {
        limb(p, arm, 5.4, fur, line);
        QPainterPath paw;
        paw.addEllipse(arm.hand, 3.3, 3.3);
        outlined(p, paw, dark, line, 1.2);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// rulo: a round little robot who keeps the projects rolling; pale steel shell, a screen face, an orange antenna.
class Rulo final : public Figure {
    const QColor shell{0xd3, 0xdd, 0xe6}, shellLight{0xfa, 0xfc, 0xff}, line{0x33, 0x4b, 0x5e};
    const QColor orange{0xff, 0x86, 0x33}, screen{0x1b, 0x27, 0x35}, led{0x5c, 0xf0, 0xdb};

public:
    QString id() const override { return "rulo"; }
    QString name() const override { return "Rulo"; }
    QColor accent() const override { return QColor(0xf2, 0x78, 0x24); }
    QPointF shoulder(bool right) const override { return {right ? 69.0 : 31.0, 66.0}; }
    double upperArm() const override { return 9.5; }
    double foreArm() const override { return 9.5; }
    QPointF chest() const override { return {50, 74}; }
    QPointF markAnchor() const override { return {83, 14}; }
    QPointF headCentre() const override { return {50, 32}; }

    void drawBody(QPainter& p, const Pose& pose) const override {
        // wheel
        QPainterPath wheel;
        wheel.addRoundedRect(QRectF(38, 85, 24, 10), 5, 5);
        outlined(p, wheel, QColor(0x3c, 0x46, 0x52), line, 1.4);
        p.setPen(QPen(QColor(0x8a, 0x96, 0xa4), 1.0, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(42.5 + i * 5, 87.5), QPointF(42.5 + i * 5, 92.5));
        // body
        QPainterPath ball;
        ball.addEllipse(QPointF(50, 70), 21, 19.5);
        outlined(p, ball, shade({50, 70}, 21, shellLight, shell), line, 2.0);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(40, 68, 20, 10), 3.5, 3.5);
        outlined(p, panel, screen, line, 1.3);
        const QColor lights[] = {orange, led, QColor(0xff, 0xd4, 0x4a)};
        const int lit = int(pose.special * 3.0) % 3;
        for (int i = 0; i < 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(pose.special > 0 && i != lit ? lights[i].darker(220) : lights[i]);
            p.drawEllipse(QPointF(44.5 + i * 5.5, 73), 1.7, 1.7);
        }
        // neck
        QPainterPath neck;
        neck.addRoundedRect(QRectF(45, 47, 10, 5.5), 1.5, 1.5);
        outlined(p, neck, shell.darker(112), line, 1.3);

        p.save();
        withHead(p, {50, 50}, pose.tilt);
        // antenna
        p.setPen(QPen(line, 2.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 16), QPointF(50, 8.5));
        p.setPen(QPen(shell.darker(110), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 16), QPointF(50, 8.5));
        QRadialGradient glow(QPointF(50, 6.5), 7);
        const QColor bulb =
            pose.special > 0 ? mix(orange, QColor(0xff, 0xf0, 0x7a), std::abs(std::sin(kPi * pose.special))) : orange;
        glow.setColorAt(0, QColor(bulb.red(), bulb.green(), bulb.blue(), 110));
        glow.setColorAt(1, QColor(bulb.red(), bulb.green(), bulb.blue(), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(50, 6.5), 7, 7);
        QPainterPath ballTop;
        ballTop.addEllipse(QPointF(50, 6.5), 3.4, 3.4);
        outlined(p, ballTop, bulb, line, 1.3);
        // ear bolts
        for (int side = -1; side <= 1; side += 2) {
            QPainterPath bolt;
            bolt.addRoundedRect(QRectF(50 + side * 24.5 - 3, 27, 6, 10), 2.5, 2.5);
            outlined(p, bolt, orange, line, 1.3);
        }
        QPainterPath head;
        head.addRoundedRect(QRectF(26, 15, 48, 34), 14, 14);
        outlined(p, head, shade({50, 32}, 24, shellLight, shell), line, 2.0);
        QPainterPath face;
        face.addRoundedRect(QRectF(31.5, 20, 37, 24.5), 9, 9);
        QLinearGradient sg(0, 20, 0, 44);
        sg.setColorAt(0, screen.lighter(140));
        sg.setColorAt(1, screen);
        outlined(p, face, sg, line, 1.4);
        p.save();
        p.setClipPath(face);
        drawLedFace(p, pose);
        p.restore();
        // screen glare
        p.setPen(QPen(QColor(255, 255, 255, 90), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(34, 22, 12, 10), 100 * 16, 60 * 16);
        p.restore();
    }

    void drawLedFace(QPainter& p, const Pose& pose) const {
        const QPointF look(pose.lookX * 2.6, pose.lookY * 1.8);
        const QPointF eyes[] = {QPointF(42, 30.5) + look, QPointF(58, 30.5) + look};
        // soft bloom behind the lit segments
        auto glowPen = [&](double w) {
            return QPen(QColor(led.red(), led.green(), led.blue(), 70), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        };
        auto ledPen = [&](double w) { return QPen(led, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
        for (int i = 0; i < 2; ++i) {
            const QPointF c = eyes[i];
            const bool right = i == 1;
            switch (pose.eyes) {
            case Eyes::Open:
            case Eyes::Wide:
            case Eyes::Half: {
                const double w = pose.eyes == Eyes::Wide ? 7.5 : 5.6;
                const double h = pose.eyes == Eyes::Wide ? 7.5 : pose.eyes == Eyes::Half ? 3.4 : 8;
                const QRectF r(c.x() - w / 2, c.y() - h / 2 + (pose.eyes == Eyes::Half ? 1.5 : 0), w, h);
                p.setPen(glowPen(3.5));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r, w / 2, std::min(w, h) / 2);
                p.setPen(Qt::NoPen);
                p.setBrush(led);
                p.drawRoundedRect(r, w / 2, std::min(w, h) / 2);
                break;
            }
            case Eyes::Closed:
            case Eyes::Happy: {
                QPainterPath arc;
                const double dir = pose.eyes == Eyes::Happy ? -1 : 1;
                arc.moveTo(c + QPointF(-3.6, 0.5));
                arc.quadTo(c + QPointF(0, 0.5 + dir * 4), c + QPointF(3.6, 0.5));
                p.setBrush(Qt::NoBrush);
                p.setPen(glowPen(4.5));
                p.drawPath(arc);
                p.setPen(ledPen(2.0));
                p.drawPath(arc);
                break;
            }
            case Eyes::Squint: {
                const double s = right ? -1 : 1;
                QPainterPath v;
                v.moveTo(c + QPointF(-s * 3, -3));
                v.lineTo(c + QPointF(s * 2.6, 0));
                v.lineTo(c + QPointF(-s * 3, 3));
                p.setBrush(Qt::NoBrush);
                p.setPen(glowPen(4.5));
                p.drawPath(v);
                p.setPen(ledPen(2.0));
                p.drawPath(v);
                break;
            }
            }
            if (pose.brow != Brow::Neutral) {
                QPainterPath b;
                double in = 0, out = 0;
                if (pose.brow == Brow::Raised)
                    in = out = 1.8;
                if (pose.brow == Brow::Worried) {
                    in = 1.8;
                    out = -0.6;
                }
                if (pose.brow == Brow::Focused) {
                    in = -1.2;
                    out = 1.0;
                }
                const double side = right ? 1 : -1;
                b.moveTo(c + QPointF(-side * 3.2, -6.5 - in));
                b.lineTo(c + QPointF(side * 3.2, -6.5 - out));
                p.setPen(ledPen(1.5));
                p.drawPath(b);
            }
        }
        // mouth
        p.save();
        QPainterPath m;
        const QPointF mc(50, 39);
        switch (pose.mouth) {
        case Mouth::Smile:
            m.moveTo(mc + QPointF(-5, -1));
            m.quadTo(mc + QPointF(0, 3.5), mc + QPointF(5, -1));
            break;
        case Mouth::Grin:
            m.moveTo(mc + QPointF(-6, -1.5));
            m.quadTo(mc + QPointF(0, 5), mc + QPointF(6, -1.5));
            m.closeSubpath();
            break;
        case Mouth::Flat:
            m.moveTo(mc + QPointF(-4, 0.5));
            m.lineTo(mc + QPointF(4, 0.5));
            break;
        case Mouth::Frown:
            m.moveTo(mc + QPointF(-4.5, 2));
            m.quadTo(mc + QPointF(0, -2), mc + QPointF(4.5, 2));
            break;
        case Mouth::Wavy:
            m.moveTo(mc + QPointF(-5, 0.5));
            for (int i = 1; i <= 5; ++i)
                m.lineTo(mc + QPointF(-5 + i * 2, (i % 2) ? -0.8 : 1.4));
            break;
        case Mouth::Open:
            m.addRoundedRect(QRectF(mc.x() - 4, mc.y() - 1.5, 8, 4.5), 2, 2);
            break;
        case Mouth::Talk:
            m.addRoundedRect(QRectF(mc.x() - 3.2, mc.y() - 1, 6.4, 3), 1.5, 1.5);
            break;
        case Mouth::Oh:
            m.addEllipse(mc + QPointF(0, 0.5), 2, 2.4);
            break;
        case Mouth::Yawn:
            m.addEllipse(mc + QPointF(0, 0.5), 3, 3.2);
            break;
        }
        const bool filled = pose.mouth == Mouth::Grin || pose.mouth == Mouth::Open || pose.mouth == Mouth::Talk ||
                            pose.mouth == Mouth::Oh || pose.mouth == Mouth::Yawn;
        p.setPen(glowPen(4.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(m);
        p.setPen(ledPen(1.7));
        p.setBrush(filled ? QBrush(led.darker(130)) : QBrush(Qt::NoBrush));
        p.drawPath(m);
        // a scan line sweeping the screen
        if (pose.special > 0) {
            const double y = 21 + 23 * pose.special;
            p.setPen(QPen(QColor(led.red(), led.green(), led.blue(), 120), 1.6));
            p.drawLine(QPointF(31, y), QPointF(69, y));
        }
        p.restore();
    }

    void drawArm(QPainter& p, const ArmGeometry& arm, bool right, const Pose&) const override {
        limb(p, arm, 5.2, shell.darker(104), line);
        QPainterPath joint;
        joint.addEllipse(arm.elbow, 2.4, 2.4);
        outlined(p, joint, orange, line, 1.0);
        // a two-fingered hand
        const QPointF d = arm.hand - arm.elbow;
        const double a = std::atan2(d.y(), d.x()) * 180 / kPi;
        p.save();
        p.translate(arm.hand);
        p.rotate(a - 90);
        QPainterPath claw;
        claw.moveTo(-3.6, -1);
        claw.cubicTo(-4.6, 3.5, -2, 5.5, -0.6, 4.8);
        claw.lineTo(-0.6, 2);
        claw.lineTo(0.6, 2);
        claw.lineTo(0.6, 4.8);
        claw.cubicTo(2, 5.5, 4.6, 3.5, 3.6, -1);
        claw.quadTo(0, -3.6, -3.6, -1);
        outlined(p, claw, orange, line, 1.2);
        p.restore();
        Q_UNUSED(right);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// yvra: a calm timekeeper; a bell-shaped plum robe, a clock medallion on the chest, two alarm bells on the head.
class Yvra final : public Figure {
    const QColor robe{0x5e, 0x40, 0x92}, robeLight{0x8d, 0x6c, 0xc9}, line{0x2a, 0x18, 0x48};
    const QColor skin{0xf6, 0xe4, 0xd6}, skinShade{0xe6, 0xc8, 0xb6}, gold{0xe8, 0xb6, 0x3a};
    const QColor goldDark{0x94, 0x66, 0x10}, dial{0xff, 0xfa, 0xea}, hair{0x3b, 0x2a, 0x5c};

public:
    QString id() const override { return "yvra"; }
    QString name() const override { return "Yvra"; }
    QColor accent() const override { return QColor(0x8a, 0x5c, 0xd6); }
    QPointF shoulder(bool right) const override { return {right ? 58.5 : 41.5, 57}; }
    double armAngle(double a) const override { return a <= 90 ? a + 14 * (1 - a / 90) + 0.1 * a : 99 + (a - 90) * 0.5; }
    double upperArm() const override { return 11; }
    double foreArm() const override { return 10.5; }
    QPointF chest() const override { return {50, 70}; }
    QPointF markAnchor() const override { return {82, 15}; }
    QPointF headCentre() const override { return {50, 33}; }

    void drawBack(QPainter& p, const Pose& pose) const override {
        p.save();
        withHead(p, {50, 50}, pose.tilt);
        // alarm bells with their little feet
        for (int side = -1; side <= 1; side += 2) {
            p.save();
            p.translate(50 + side * 13, 15);
            p.rotate(side * 28);
            QPainterPath bell;
            bell.moveTo(-7.5, 3);
            bell.cubicTo(-7.5, -6, 7.5, -6, 7.5, 3);
            bell.closeSubpath();
            QLinearGradient g(-7, -4, 7, 3);
            g.setColorAt(0, gold.lighter(125));
            g.setColorAt(1, gold.darker(110));
            outlined(p, bell, g, goldDark.darker(130), 1.5);
            QPainterPath knob;
            knob.addEllipse(QPointF(0, -4.8), 1.6, 1.6);
            outlined(p, knob, gold, goldDark.darker(130), 1.0);
            p.restore();
        }
        p.setPen(QPen(goldDark.darker(130), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 17), QPointF(50, 11));
        p.setPen(QPen(gold, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 17), QPointF(50, 11));
        QPainterPath hammer;
        hammer.addEllipse(QPointF(50, 10), 2.4, 2.4);
        outlined(p, hammer, gold, goldDark.darker(130), 1.1);
        p.restore();
    }

    void drawBody(QPainter& p, const Pose& pose) const override {
        QPainterPath gown;
        gown.moveTo(43, 49);
        gown.cubicTo(36, 62, 27, 78, 23, 92);
        const int bumps = 5;
        for (int i = 0; i < bumps; ++i) {
            const double x0 = 23 + i * (54.0 / bumps), x1 = x0 + 54.0 / bumps;
            gown.quadTo((x0 + x1) / 2, 96.5, x1, 92);
        }
        gown.cubicTo(73, 78, 64, 62, 57, 49);
        gown.closeSubpath();
        QLinearGradient g(30, 50, 70, 95);
        g.setColorAt(0, robeLight);
        g.setColorAt(0.5, robe);
        g.setColorAt(1, robe.darker(125));
        outlined(p, gown, g, line, 2.0);
        // hem trim
        p.save();
        p.setClipPath(gown);
        p.setPen(QPen(gold, 1.5));
        QPainterPath trim;
        trim.moveTo(22, 89.5);
        for (int i = 0; i < bumps; ++i) {
            const double x0 = 23 + i * (54.0 / bumps), x1 = x0 + 54.0 / bumps;
            trim.quadTo((x0 + x1) / 2, 94, x1, 89.5);
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(trim);
        p.restore();
        // medallion: a clock that keeps its own time
        const QPointF c(50, 70);
        QPainterPath ring;
        ring.addEllipse(c, 10.5, 10.5);
        outlined(p, ring, gold, goldDark, 1.4);
        QPainterPath face;
        face.addEllipse(c, 8, 8);
        outlined(p, face, dial, goldDark, 0.9);
        p.setPen(QPen(line, 0.9, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 12; ++i) {
            const double a = i * kPi / 6;
            const double r0 = i % 3 == 0 ? 5.4 : 6.3;
            p.drawLine(c + QPointF(std::sin(a), -std::cos(a)) * r0, c + QPointF(std::sin(a), -std::cos(a)) * 7.2);
        }
        const double hours = 10 + 1.0 / 6.0 + pose.special * 12.0;
        const double minuteAngle = std::fmod(hours, 1.0) * 2 * kPi;
        const double hourAngle = std::fmod(hours, 12.0) / 12.0 * 2 * kPi;
        p.setPen(QPen(line, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c, c + QPointF(std::sin(hourAngle), -std::cos(hourAngle)) * 3.8);
        p.setPen(QPen(line, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c, c + QPointF(std::sin(minuteAngle), -std::cos(minuteAngle)) * 5.8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd2, 0x4b, 0x5a));
        p.drawEllipse(c, 1.2, 1.2);
        // collar
        QPainterPath collar;
        collar.addRoundedRect(QRectF(39.5, 46.5, 21, 6.5), 3.2, 3.2);
        outlined(p, collar, gold, goldDark, 1.3);

        p.save();
        withHead(p, {50, 50}, pose.tilt);
        QPainterPath head;
        head.addEllipse(QPointF(50, 33), 17.5, 16.5);
        QRadialGradient sg(QPointF(45, 27), 22);
        sg.setColorAt(0, skin.lighter(104));
        sg.setColorAt(0.7, skin);
        sg.setColorAt(1, skinShade);
        outlined(p, head, sg, line, 1.9);
        // hair: a soft cap with a side-swept fringe
        QPainterPath cap;
        cap.moveTo(32.5, 33);
        cap.cubicTo(31, 18, 44, 14.5, 50, 15.6);
        cap.cubicTo(60, 15, 70, 21, 67.5, 33);
        cap.cubicTo(62, 27, 57, 24.5, 51, 24);
        cap.cubicTo(45, 26.5, 39, 28, 32.5, 33);
        p.save();
        p.setClipPath(head);
        outlined(p, cap, hair, hair, 0.5);
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(line, 1.9));
        p.drawPath(head);
        const EyeStyle eye{2.9, 3.5, Qt::transparent, hair, 0, QColor(0x2a, 0x1d, 0x3e), 0, skin, line, 1.2};
        drawEye(p, {43.5, 36}, eye, pose, false);
        drawEye(p, {56.5, 36}, eye, pose, true);
        drawBrow(p, {43.5, 30.5}, 6, pose.brow, false, hair, 1.3);
        drawBrow(p, {56.5, 30.5}, 6, pose.brow, true, hair, 1.3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf2, 0x8f, 0x9b, pose.blush ? 190 : 110));
        p.drawEllipse(QPointF(39.5, 41.5), 3, 1.8);
        p.drawEllipse(QPointF(60.5, 41.5), 3, 1.8);
        drawMouth(p, {50, 43}, 6.5, pose.mouth, line, QColor(0x7a, 0x2a, 0x3a), 1.3);
        p.restore();
    }

    void drawArm(QPainter& p, const ArmGeometry& arm, bool, const Pose&) const override {
        limb(p, arm, 7.0, robe.lighter(112), line);
        // wide sleeve cuff and a hand
        const QPointF d = arm.hand - arm.elbow;
        const double len = std::hypot(d.x(), d.y());
        const QPointF u = len > 0 ? d / len : QPointF(0, 1);
        QPainterPath hand;
        hand.addEllipse(arm.hand + u * 1.5, 3.1, 3.1);
        outlined(p, hand, skin, line, 1.2);
        p.setPen(QPen(gold, 2.0, Qt::SolidLine, Qt::RoundCap));
        const QPointF n(-u.y(), u.x());
        p.drawLine(arm.hand - u * 2 + n * 4.2, arm.hand - u * 2 - n * 4.2);
    }
};

} // namespace

std::vector<std::unique_ptr<Figure>> makeFigures() {
    std::vector<std::unique_ptr<Figure>> all;
    all.push_back(std::make_unique<Dorak>());
    all.push_back(std::make_unique<Temsa>());
    all.push_back(std::make_unique<Rulo>());
    all.push_back(std::make_unique<Yvra>());
    return all;
}

} // namespace chargen
