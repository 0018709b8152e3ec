#pragma once

#include "platform/FrontmostApp.h"

#include <optional>

// In-memory double for tests.
class FakeFrontmostApp final : public FrontmostApp {
public:
    std::optional<FrontmostAppInfo> current() override { return app; }
    bool canSeeOtherApps() const override { return visible; }

    std::optional<FrontmostAppInfo> app;
    bool visible = true;
};
