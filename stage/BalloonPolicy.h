#pragma once

// Who may take the one balloon: the stage core asks this, and only this, for every job that wants it.

// What a job that wants the balloon is. Only the core decides, by `balloonPolicy`.
enum class BalloonJob {
    userOpened,   // the user asked for it just now: a chat, a menu item, a drop
    result,       // what the user waits for: a decision's outcome (failure included), an intake result, a report
    message,      // an unasked message: a link's notify, say or ask, a connect result, a timer notice
    question,     // an unasked question that stands until answered (the day-end question)
    notification, // a workspace notification (it stays unread in the workspace until read)
};
enum class BalloonVerdict { show, hold, drop };
// What the balloon holds now.
enum class BalloonOccupant {
    none,     // no balloon
    open,     // a message, a chat nobody types in, an answer that stood unread for a while
    awaited,  // a fresh answer or result the user waited for
    typing,   // the user types in it, or opened it to type
    standing, // a question that waits for the user's answer
    question, // a question already sent, before or after its thread exists
};
// What the character is doing.
enum class StagePresence { onStage, away, hiding, handingOver };
// The one policy. A question already sent is never thrown away; a standing question is never replaced by an
// unasked message; a Hide or a hand-over is never undone and nothing shows beside an absent character; what
// the user opened is the user's; a result the user waits for always reaches them. `held` asks for a job that
// already waits: after a Hide only what the user waits for brings the character back.
BalloonVerdict balloonPolicy(BalloonJob job, BalloonOccupant occupant, StagePresence presence, bool held = false);
