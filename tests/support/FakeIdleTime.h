#pragma once

#include "platform/IdleTime.h"

#include <optional>

// In-memory double for tests.
class FakeIdleTime final : public IdleTime {
public:
    std::optional<double> secondsSinceLastInput() override { return seconds; }
    std::optional<double> seconds = 0.0;
};
