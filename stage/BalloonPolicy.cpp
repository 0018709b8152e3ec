#include "stage/BalloonPolicy.h"

BalloonVerdict balloonPolicy(BalloonJob job, BalloonOccupant occupant, StagePresence presence, bool held) {
    using J = BalloonJob;
    using O = BalloonOccupant;
    using V = BalloonVerdict;
    // A Hide or a hand-over runs to its end; what comes meanwhile waits for it.
    if (presence == StagePresence::hiding || presence == StagePresence::handingOver)
        return V::hold;
    if (presence == StagePresence::away) {
        // The user sent the character off: only what they wait for (or open) brings it back.
        if (job == J::question || (held && (job == J::message || job == J::notification)))
            return V::hold;
    }
    const bool free = occupant == O::none;
    const bool replaceable = free || occupant == O::open;
    switch (job) {
    case J::userOpened:
        return V::show;
    case J::result:
    case J::question:
        return free ? V::show : V::hold;
    case J::message:
        return replaceable ? V::show : V::hold;
    case J::notification:
        if (occupant == O::typing)
            return V::drop; // it stays unread in the workspace, which shows it there
        return replaceable ? V::show : V::hold;
    }
    return V::hold;
}
