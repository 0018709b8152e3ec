#pragma once

#include "characters/DelayedWork.h"

#include <QPointer>
#include <memory>

class BalloonPanel;

// One fill of the balloon, held by the job that made it. The stage starts a new fill whenever something else
// takes the balloon and ends it when the balloon closes, so a job checks its lease before every later step: a
// lease no longer held means the balloon now belongs to someone else (or is gone) and the step shows nothing.
// Copies are cheap and all name the same fill. Main thread only.
class BalloonLease {
public:
    BalloonLease() = default; // holds nothing

    // The fill is still what the balloon shows.
    bool isHeld() const { return !m_fill.expired(); }
    explicit operator bool() const { return isHeld(); }
    // The balloon of a held fill, else null.
    BalloonPanel* panel() const {
        const auto fill = m_fill.lock();
        return fill ? fill->panel.data() : nullptr;
    }

private:
    friend class StageViewController;
    struct Fill {
        QPointer<BalloonPanel> panel;
        // The one pending auto-close, armed by this fill and cancelled with it.
        std::unique_ptr<DelayedWork> autoClose;
        // A question that waits for the user's answer (a decision form, the day-end question).
        bool standing = false;
        // What the user waits for (an answer, a result): kept from unasked messages until it stood unread a while.
        bool awaited = false;
        bool stale = false;
        std::unique_ptr<DelayedWork> staleTimer;
        // Opened by the user to type in, or typed into.
        bool byUser = false;
        bool typed = false;
    };
    explicit BalloonLease(const std::shared_ptr<Fill>& fill) : m_fill(fill) {}

    std::weak_ptr<Fill> m_fill;
};
