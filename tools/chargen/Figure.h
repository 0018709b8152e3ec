// Drawing model of the character generator: a pose is a handful of parameters, a figure turns a pose into
// antialiased vector art in a 100 x 100 unit cell whose ground line is at y = 95 (y runs down).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace chargen {

enum class Eyes { Open, Half, Closed, Happy, Wide, Squint };
enum class Mouth { Smile, Grin, Open, Talk, Flat, Frown, Wavy, Oh, Yawn };
enum class Brow { Neutral, Raised, Worried, Focused };
enum class Prop { None, Pad, Book, Magnifier, Envelope, Clipboard, Calendar, Scroll, Papers, Document, Handover };
enum class Mark { None, Exclaim, Question, Sweat, Sparkles, Confetti, Zzz, Thought, Gears, Heart, Swap, Motion, Note };

struct Pose {
    double scale = 1.0;  // whole figure, about the feet
    double squash = 0.0; // > 0 wider and lower, < 0 taller and narrower
    double lift = 0.0;   // units above the ground
    double lean = 0.0;   // degrees, whole figure about the feet
    double tilt = 0.0;   // degrees, head about the neck
    double shiftX = 0.0; // units sideways
    Eyes eyes = Eyes::Open;
    double lookX = 0.0, lookY = 0.0; // -1 .. 1
    Mouth mouth = Mouth::Smile;
    Brow brow = Brow::Neutral;
    // Upper arm angle in degrees (0 hangs down, 90 points out sideways, 180 points up) and the elbow's extra bend.
    double armL = 14, armR = 14, bendL = 0, bendR = 0;
    std::optional<QPointF> handL, handR; // reach for a point instead of using the angles
    Prop prop = Prop::None;
    double propT = 0.0;
    Mark mark = Mark::None;
    double markT = 0.0;
    double special = 0.0; // the figure's own motif (tail swing, head turn, dial, screen scan)
    bool blush = false;

    QString key() const;

    Pose scaled(double s) const {
        auto p = *this;
        p.scale = s;
        return p;
    }
    Pose squashed(double s) const {
        auto p = *this;
        p.squash = s;
        return p;
    }
    Pose lifted(double l) const {
        auto p = *this;
        p.lift = l;
        return p;
    }
    Pose leaned(double l) const {
        auto p = *this;
        p.lean = l;
        return p;
    }
    Pose tilted(double t) const {
        auto p = *this;
        p.tilt = t;
        return p;
    }
    Pose shifted(double x) const {
        auto p = *this;
        p.shiftX = x;
        return p;
    }
    Pose eye(Eyes e) const {
        auto p = *this;
        p.eyes = e;
        return p;
    }
    Pose look(double x, double y) const {
        auto p = *this;
        p.lookX = x;
        p.lookY = y;
        return p;
    }
    Pose mouthed(Mouth m) const {
        auto p = *this;
        p.mouth = m;
        return p;
    }
    Pose browed(Brow b) const {
        auto p = *this;
        p.brow = b;
        return p;
    }
    Pose arms(double l, double r) const {
        auto p = *this;
        p.armL = l;
        p.armR = r;
        return p;
    }
    Pose bends(double l, double r) const {
        auto p = *this;
        p.bendL = l;
        p.bendR = r;
        return p;
    }
    Pose reachL(QPointF pt) const {
        auto p = *this;
        p.handL = pt;
        return p;
    }
    Pose reachR(QPointF pt) const {
        auto p = *this;
        p.handR = pt;
        return p;
    }
    Pose with(Prop pr, double t = 0) const {
        auto p = *this;
        p.prop = pr;
        p.propT = t;
        return p;
    }
    Pose marked(Mark m, double t = 0) const {
        auto p = *this;
        p.mark = m;
        p.markT = t;
        return p;
    }
    Pose spec(double s) const {
        auto p = *this;
        p.special = s;
        return p;
    }
    Pose blushed(bool b = true) const {
        auto p = *this;
        p.blush = b;
        return p;
    }
};

struct ArmGeometry {
    QPointF shoulder, elbow, hand;
};

class Figure {
public:
    virtual ~Figure() = default;
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QColor accent() const = 0;
    // Behind the body (a tail, bells), then the body with head and face, then the arms over any held prop.
    virtual void drawBack(QPainter&, const Pose&) const {}
    virtual void drawBody(QPainter& p, const Pose& pose) const = 0;
    virtual void drawArm(QPainter& p, const ArmGeometry& arm, bool right, const Pose& pose) const = 0;
    virtual QPointF shoulder(bool right) const = 0;
    virtual double upperArm() const = 0;
    virtual double foreArm() const = 0;
    // Maps an asked-for upper arm angle to this figure's own: wide heads keep raised arms out to the side.
    virtual double armAngle(double requested) const { return requested; }
    virtual QPointF chest() const = 0;      // where held things sit
    virtual QPointF markAnchor() const = 0; // beside the head, where symbols float
    virtual QPointF headCentre() const = 0;
};

std::vector<std::unique_ptr<Figure>> makeFigures();

// Paints one pose into a 100 x 100 unit cell.
void drawPose(QPainter& p, const Figure& figure, const Pose& pose);

// Shared drawing helpers.
void outlined(QPainter& p, const QPainterPath& path, const QBrush& fill, const QColor& line, double width = 1.8);
void limb(QPainter& p, const ArmGeometry& arm, double thickness, const QColor& fill, const QColor& line);
QColor mix(const QColor& a, const QColor& b, double t);

struct EyeStyle {
    double rx, ry; // eye white (or the whole eye when there is no white)
    QColor white;  // transparent: no white
    QColor iris;
    double irisR; // 0: the eye is one dark oval of rx x ry
    QColor pupil;
    double pupilR;
    QColor lid;  // lid colour for half-closed eyes
    QColor line; // lash and outline colour
    double lineWidth;
};
void drawEye(QPainter& p, QPointF c, const EyeStyle& s, const Pose& pose, bool right);
void drawMouth(QPainter& p, QPointF c, double w, Mouth m, const QColor& line, const QColor& inside, double lineWidth);
void drawBrow(QPainter& p, QPointF c, double w, Brow b, bool right, const QColor& colour, double lineWidth,
              double lift = 0);

} // namespace chargen
