#pragma once

#include "platform/PointerWatch.h"

#include <functional>

// In-memory double: a test stirs it by hand.
class FakePointerWatch final : public PointerWatch {
public:
    bool available = true;
    int arms = 0;
    // Runs as the watch is armed, to make something happen just then.
    std::function<void()> onArm;

    bool isAvailable() const override { return available; }
    void arm() override {
        m_armed = true;
        ++arms;
        if (onArm)
            onArm();
    }
    void disarm() override { m_armed = false; }
    bool isArmed() const override { return m_armed; }
    // As the real one: only an armed watch reports, and only once.
    void stir() {
        if (!m_armed)
            return;
        m_armed = false;
        emit stirred();
    }

private:
    bool m_armed = false;
};
