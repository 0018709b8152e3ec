#pragma once

#include "platform/LoginItem.h"

#include <expected>
#include <optional>

// In-memory double for tests; `failure` makes every change fail with that text.
class FakeLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    Result enable() override { return change(true); }
    Result disable() override { return change(false); }

    bool enabled = false;
    std::optional<LoginItemError> failure;
    int changes = 0;

private:
    Result change(bool on) {
        ++changes;
        if (failure)
            return std::unexpected(*failure);
        enabled = on;
        return {};
    }
};
