#include "Script.h"

#include <cmath>
#include <numbers>

namespace chargen {

namespace {

constexpr double kPi = std::numbers::pi;

// Collects steps; every animation but "Hide" comes back to the rest pose at its end.
class Seq {
public:
    Seq& operator()(const Pose& p, int ms, const QString& sound = {}) {
        steps.push_back({p, ms, sound});
        return *this;
    }
    Seq& blank(int ms, const QString& sound = {}) {
        steps.push_back({std::nullopt, ms, sound});
        return *this;
    }
    Seq& then(const Animation& a) {
        steps.insert(steps.end(), a.begin(), a.end());
        return *this;
    }
    Animation steps;
};

} // namespace

std::vector<QString> soundCues() {
    return {"pop", "whoosh", "chime", "alert", "ding", "swish", "catch", "tick", "blip"};
}

// Cells are shared wherever a pose recurs: the atlas stays small enough to decode in a few tens of milliseconds.
Script makeScript(const Figure& f) {
    Script s;
    auto& a = s.animations;
    const Pose R;
    const QPointF head = f.headCentre();
    const QPointF chest = f.chest();
    const QString id = f.id();

    const Pose half = R.eye(Eyes::Half);
    const Pose closed = R.eye(Eyes::Closed);
    auto blink = [&] { return Seq()(half, 50)(closed, 70)(half, 50).steps; };

    a["RestPose"] = Seq()(R, 200).steps;

    // Coming on: from nothing, a quick grow with a little hop and a landing squash; going off the other way round.
    const Pose tiny = R.scaled(0.25).eye(Eyes::Closed);
    const Pose small = R.scaled(0.6).squashed(-0.06).eye(Eyes::Closed);
    const Pose up = R.squashed(-0.06).lifted(6).arms(40, 40).eye(Eyes::Wide).mouthed(Mouth::Open);
    const Pose land = R.squashed(0.08).eye(Eyes::Happy).mouthed(Mouth::Grin);
    a["Show"] = Seq().blank(40, "pop")(tiny, 50)(small, 60)(up, 90)(land, 90)(R, 120).steps;
    a["Hide"] = Seq()(land, 90, "whoosh")(up, 80)(small, 60)(tiny, 50).blank(80).steps;

    // --- idle tiers -------------------------------------------------------------------------------------------
    a["IdleBlink"] = Seq()(R, 400).then(blink())(R, 500).then(blink())(R, 150).steps;
    const Pose lookL = R.look(-1, 0).tilted(-4).spec(-1);
    const Pose lookR = R.look(1, 0).tilted(4).spec(1);
    a["IdleLookAround"] = Seq()(lookL, 900)(R, 200)(lookR, 900)(R, 200).then(blink())(R, 150).steps;
    const Pose stretchMid = R.arms(70, 70).bends(30, 30).eye(Eyes::Half);
    const Pose stretchTop =
        R.arms(160, 160).bends(10, 10).squashed(-0.06).lifted(1).eye(Eyes::Closed).mouthed(Mouth::Oh);
    a["IdleStretch"] = Seq()(stretchMid, 150)(stretchTop, 1100)(stretchMid, 150)(land, 100)(R, 200).steps;
    const Pose yawn = R.eye(Eyes::Closed).mouthed(Mouth::Yawn).tilted(-6).reachR(head + QPointF(9, 17));
    a["IdleYawn"] = Seq()(half, 200)(yawn, 1200)(half, 350)(closed, 70)(half, 50)(R, 200).steps;
    const Pose asleep = R.eye(Eyes::Closed).tilted(8).mouthed(Mouth::Flat).squashed(0.02);
    const Pose asleepIn = asleep.marked(Mark::Zzz, 0.5);
    const Pose wake = up;
    a["IdleDoze"] = Seq()(half, 500)(closed, 400)(asleep.marked(Mark::Zzz, 0), 750)(asleepIn, 750)(
                        asleep.marked(Mark::Zzz, 1), 750)(asleepIn, 750)(asleep.marked(Mark::Zzz, 1),
                                                                         750)(wake, 180)(half, 200)(R, 150)
                        .steps;
    {
        Seq nap;
        nap(half, 400)(closed, 400);
        for (int i = 0; i < 3; ++i)
            nap(asleep.marked(Mark::Zzz, 0), 850)(asleepIn, 850)(asleep.marked(Mark::Zzz, 1), 850);
        nap(closed, 300)(half, 300)(stretchMid, 150)(stretchTop, 900)(stretchMid, 150)(R, 200);
        a["IdleNap"] = nap.steps;
    }
    // each character's own fidget
    QString own;
    const Pose watch = R.look(0, 1).tilted(3).reachL(chest + QPointF(-11, 3)).reachR(chest + QPointF(11, 3));
    if (id == "dorak") {
        own = "IdleRuffle";
        const Pose puff = R.squashed(0.07).arms(40, 40).eye(Eyes::Closed).mouthed(Mouth::Flat);
        const Pose shake = R.squashed(-0.04).arms(25, 25).eye(Eyes::Closed);
        a[own] = Seq()(puff, 160)(shake, 90)(puff, 90)(shake, 90)(puff, 160)(R, 300).then(blink())(R, 150).steps;
    } else if (id == "temsa") {
        own = "IdleTailWag";
        Seq wag;
        for (int i = 0; i < 3; ++i)
            wag(R.spec(-1).eye(Eyes::Happy), 160)(R.spec(1).eye(Eyes::Happy), 160);
        wag(R, 150);
        a[own] = wag.steps;
    } else if (id == "rulo") {
        own = "IdleScan";
        const Pose scanA = R.spec(0.3).look(0, -0.6).mouthed(Mouth::Flat);
        const Pose scanB = R.spec(0.7).look(0, -0.6).mouthed(Mouth::Flat);
        a[own] = Seq()(scanA, 150, "blip")(scanB, 150)(scanA, 150)(scanB, 150)(R, 200).then(blink())(R, 150).steps;
    } else {
        own = "IdleCheckTime";
        a[own] = Seq()(watch.spec(1 / 3.0), 450, "tick")(watch.spec(2 / 3.0), 450)(R, 300).then(blink())(R, 150).steps;
    }
    s.idle = {{"IdleBlink", "IdleLookAround", own}, {"IdleStretch", "IdleYawn", "IdleBlink"}, {"IdleDoze", "IdleNap"}};

    // --- greetings and attention --------------------------------------------------------------------------------
    const Pose alarm = R.lifted(7).squashed(-0.05).arms(150, 150).eye(Eyes::Wide).mouthed(Mouth::Open);
    const Pose alarmA = alarm.marked(Mark::Exclaim, 0);
    const Pose alarmB = alarm.lifted(4).arms(165, 140).marked(Mark::Exclaim, 1);
    a["GetAttention"] =
        Seq()(land, 80)(alarmA, 90, "chime")(alarmB, 130)(alarmA, 90)(alarmB, 130)(land, 100)(R, 120).steps;
    const Pose waveA = R.arms(14, 145).bends(0, 10).eye(Eyes::Happy).mouthed(Mouth::Grin).marked(Mark::Motion, 0);
    const Pose waveB = R.arms(14, 125).bends(0, 50).eye(Eyes::Happy).mouthed(Mouth::Grin).marked(Mark::Motion, 1);
    a["Wave"] = Seq()(waveA, 150)(waveB, 150)(waveA, 150)(waveB, 150)(waveA, 150)(R, 120).steps;
    const Pose bow = R.squashed(0.06).look(0, 0.8).eye(Eyes::Happy).mouthed(Mouth::Smile).arms(20, 40).bends(0, 60);
    a["Greeting"] = Seq()(bow, 450)(up, 120, "chime")(waveA, 150)(waveB, 150)(waveA, 150)(R, 120).steps;
    a["Greet"] = Seq()(land, 80)(up, 120, "blip")(waveA, 140)(waveB, 140)(waveA, 140)(land, 80)(R, 120).steps;

    // --- talking ------------------------------------------------------------------------------------------------
    const Pose ex1 = R.arms(14, 70).bends(0, 40).mouthed(Mouth::Talk).browed(Brow::Raised);
    const Pose ex2 = R.arms(14, 80).bends(0, 60).mouthed(Mouth::Smile).tilted(3);
    const Pose ex3 = R.arms(75, 30).bends(45, 20).mouthed(Mouth::Talk).tilted(-3).look(-0.3, 0);
    a["Explain"] = Seq()(ex1, 170)(ex2, 170)(ex1, 170)(ex3, 230)(ex2, 170)(ex1, 170)(R, 120).steps;

    // --- thinking and working (these loop) ------------------------------------------------------------------------
    const Pose chin = R.reachR(head + QPointF(7, 17)).look(0.6, -0.8).browed(Brow::Raised).mouthed(Mouth::Flat);
    const Pose think1 = chin.marked(Mark::Thought, 0.3);
    const Pose think2 = chin.marked(Mark::Thought, 0.6).tilted(4).look(0.8, -1);
    const Pose think3 = chin.marked(Mark::Thought, 1).tilted(4);
    a["Thinking"] = Seq()(think1, 320)(think2, 420)(think3, 1100)(R, 140).steps;
    a["Think"] = Seq()(think1, 250)(think2, 320)(think3, 650)(R, 120).steps;

    auto gears = [&](int i) {
        return R.look(0.7, -0.8)
            .mouthed(Mouth::Flat)
            .browed(Brow::Focused)
            .marked(Mark::Gears, i / 3.0)
            .lifted(i == 1 ? 1.2 : 0);
    };
    {
        Seq proc;
        for (int i = 0; i < 12; ++i)
            proc(gears(i % 3), 120, i == 0 ? QString("blip") : QString());
        proc(R, 100);
        a["Processing"] = proc.steps;
        a["Process"] =
            Seq()(gears(0), 150)(gears(1), 150)(gears(2), 150)(gears(0), 150)(gears(1), 150)(gears(2), 150)(R, 120)
                .steps;
    }

    auto writing = [&](int line) {
        return R.with(Prop::Pad, (line + 0.5) / 3.0).look(0.8, 0.9).tilted(line % 2 ? 6 : 4).mouthed(Mouth::Smile);
    };
    const Pose glad = R.eye(Eyes::Happy).mouthed(Mouth::Grin).blushed();
    const Pose gladSparkle = glad.marked(Mark::Sparkles, 0.5);
    a["Writing"] = Seq()(writing(0), 220)(writing(1), 220)(writing(2), 260)(R, 120).steps;
    a["Write"] = Seq()(writing(0), 180)(writing(1), 180)(R, 120).steps;
    a["WritingProposal"] = Seq()(writing(0), 220)(writing(1), 220)(writing(2), 220)(gladSparkle, 450)(R, 120).steps;

    auto searching = [&](int i) {
        const double t = i / 3.0, ang = 2 * kPi * t;
        return R.with(Prop::Magnifier, t)
            .look(0.7 + 0.3 * std::sin(ang), 0.3 - 0.4 * std::cos(ang))
            .tilted(4)
            .browed(Brow::Focused)
            .mouthed(Mouth::Oh);
    };
    {
        Seq w;
        for (int i = 0; i < 9; ++i)
            w(searching(i % 3), 170);
        w(R, 120);
        a["Searching"] = w.steps;
    }
    a["Search"] = Seq()(searching(0), 180)(searching(1), 180)(searching(2), 180)(R, 120).steps;

    auto board = [&](double t) {
        return R.with(Prop::Clipboard, t).look(-0.5, 0.9).tilted(-3).browed(Brow::Focused).mouthed(Mouth::Flat);
    };
    a["CheckingSomething"] = Seq()(board(0.3), 380, "tick")(board(0.95), 520)(R, 120).steps;

    const Pose bookL = R.with(Prop::Book, 0).look(-0.7, 0.9).tilted(3).mouthed(Mouth::Smile);
    const Pose bookTurn = R.with(Prop::Book, 0.5).look(0, 0.9).tilted(3).mouthed(Mouth::Smile);
    a["Reading"] = Seq()(bookL, 600)(bookTurn, 180)(bookL, 600)(bookTurn, 180)(bookL, 400)(R, 120).steps;

    const Pose scrollL = R.with(Prop::Scroll, 1).look(-0.6, 0.9).browed(Brow::Focused).mouthed(Mouth::Flat);
    const Pose scrollR = R.with(Prop::Scroll, 1).look(0.6, 0.9).browed(Brow::Focused).mouthed(Mouth::Flat);
    a["ReadingPolicy"] = Seq()(scrollL, 480)(scrollR, 480)(scrollL, 480)(scrollR, 480)(R, 120).steps;

    auto cal = [&](double day) {
        return R.with(Prop::Calendar, (day + 0.5) / 7.0).look(0.4, 0.8).browed(Brow::Raised).mouthed(Mouth::Flat);
    };
    if (id == "yvra") // the medallion is a clock: yvra reads it instead of a calendar
        a["CheckingSchedule"] = Seq()(watch.spec(1 / 3.0), 280, "tick")(watch.spec(2 / 3.0), 280)(
                                    watch.spec(1 / 3.0), 280)(watch.spec(2 / 3.0), 280)(R, 120)
                                    .steps;
    else
        a["CheckingSchedule"] = Seq()(cal(1), 380, "tick")(cal(3), 450)(cal(1), 300)(cal(3), 350)(R, 120).steps;
    a["RecordingLeave"] = Seq()(cal(3), 420, "tick")(cal(1), 300)(cal(3), 420)(glad, 450)(R, 120).steps;

    const Pose papersL = R.with(Prop::Papers, 0).look(-0.4, 0.9).browed(Brow::Focused).mouthed(Mouth::Flat);
    const Pose papersR = R.with(Prop::Papers, 1).look(0.8, 0.7).browed(Brow::Focused).mouthed(Mouth::Flat);
    a["ReviewingRecords"] = Seq()(papersL, 380)(papersR, 380)(papersL, 380)(papersR, 380)(R, 120).steps;

    const Pose coverL = R.arms(70, 14).bends(50, 0).look(-0.8, -0.2).mouthed(Mouth::Talk).marked(Mark::Swap, 0);
    const Pose coverR = R.arms(14, 70).bends(0, 50).look(0.8, -0.2).mouthed(Mouth::Smile).marked(Mark::Swap, 0.75);
    a["CoordinatingCover"] = Seq()(coverL, 260)(coverR, 260)(coverL, 260)(coverR, 260)(R, 120).steps;

    a["Delegating"] = Seq()(R.with(Prop::Handover, 0).look(0.4, 0.5),
                            300)(R.with(Prop::Handover, 1).look(1, 0).mouthed(Mouth::Grin), 500, "swish")(R, 120)
                          .steps;
    a["SendMail"] = Seq()(R.with(Prop::Envelope, 0).look(0.5, 0.3),
                          260)(R.with(Prop::Envelope, 0.5).look(0.7, -0.8).mouthed(Mouth::Open), 200, "swish")(
                        R.with(Prop::Envelope, 1.0).look(1, -1).eye(Eyes::Happy).mouthed(Mouth::Grin), 300)(R, 120)
                        .steps;

    // --- feelings -----------------------------------------------------------------------------------------------
    const Pose fret =
        R.browed(Brow::Worried).mouthed(Mouth::Wavy).reachL(head + QPointF(-15, 9)).reachR(head + QPointF(15, 9));
    const Pose fretA = fret.marked(Mark::Sweat, 0).shifted(-1.2);
    const Pose fretB = fret.marked(Mark::Sweat, 0.7).shifted(1.2);
    a["Stressed"] = Seq()(fretA, 90)(fretB, 90)(fretA, 90)(fretB, 90)(fretA, 90)(fretB, 300)(R, 120).steps;
    const Pose puzzled = R.browed(Brow::Worried).mouthed(Mouth::Wavy).reachR(head + QPointF(15, -9));
    const Pose puzzledA = puzzled.tilted(-6).marked(Mark::Question, 0);
    const Pose puzzledB = puzzled.tilted(-10).marked(Mark::Question, 1).look(0.5, -0.5);
    a["Confused"] = Seq()(puzzledA, 250)(puzzledB, 750)(puzzledA, 200)(R, 120).steps;
    const Pose noA = R.browed(Brow::Worried).mouthed(Mouth::Frown).tilted(-8).look(-0.8, 0);
    const Pose noB = R.browed(Brow::Worried).mouthed(Mouth::Frown).tilted(8).look(0.8, 0);
    a["DontRecognize"] = Seq()(noA, 140)(noB, 140)(noA, 140)(noB, 140)(R, 120).steps;
    const Pose shrug =
        R.arms(50, 50).bends(70, 70).squashed(-0.03).look(0.4, -0.6).mouthed(Mouth::Wavy).browed(Brow::Raised);
    a["Uncertain"] = Seq()(shrug, 1000)(R, 120).steps;
    a["Alert"] = Seq()(alarmA, 100, "alert")(
                     R.eye(Eyes::Wide).browed(Brow::Worried).mouthed(Mouth::Open).arms(25, 25).marked(Mark::Exclaim, 1),
                     700)(R, 120)
                     .steps;

    const Pose joy = R.eye(Eyes::Happy).mouthed(Mouth::Grin);
    a["Congratulate"] =
        Seq()(land, 80)(joy.lifted(10).arms(160, 160).marked(Mark::Confetti, 0), 140, "ding")(gladSparkle, 500)(R, 120)
            .steps;
    a["Pleased"] = Seq()(glad, 250)(gladSparkle, 550)(R, 120).steps;
    const Pose heart = R.reachR(chest + QPointF(3, -7)).eye(Eyes::Happy).mouthed(Mouth::Smile);
    a["Reassure"] = Seq()(heart.tilted(5).marked(Mark::Heart, 0.7), 1000)(R, 120).steps;

    // --- drops ----------------------------------------------------------------------------------------------------
    const Pose reach = R.look(0, -1).eye(Eyes::Wide).mouthed(Mouth::Oh).arms(140, 140).bends(10, 10);
    a["Catch"] = Seq()(reach.with(Prop::Document, 0.45), 160,
                       "catch")(R.with(Prop::Document, 1).eye(Eyes::Happy).mouthed(Mouth::Grin), 450)(R, 120)
                     .steps;
    const Pose open = R.arms(125, 125).bends(-25, -25).eye(Eyes::Wide).mouthed(Mouth::Open).look(0, -0.6);
    const Pose openUp = open.lifted(3).squashed(-0.03).arms(138, 138);
    a["DropReady"] = Seq()(open, 170)(openUp, 170)(open, 170)(openUp, 170)(R, 100).steps;
    const Pose beckon = R.arms(14, 95).bends(0, 55).look(0.8, -0.3).mouthed(Mouth::Smile);
    const Pose beckon2 = R.arms(14, 95).bends(0, 100).look(0.8, -0.3).mouthed(Mouth::Smile);
    a["DropNearby"] = Seq()(beckon, 220)(beckon2, 220)(beckon, 220)(beckon2, 220)(R, 150).steps;
    return s;
}

} // namespace chargen
