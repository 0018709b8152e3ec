#pragma once

#include "platform/InputShape.h"

#include <QRegion>
#include <QStringList>
#include <cstdint>
#include <optional>

// Records what the window asked of the desktop; a test sets the pointer and the drag by hand.
class FakeDesktopInput final : public DesktopInput {
public:
    Pointer now;
    bool compositor = true;
    std::uint64_t changeCount = 0;
    std::optional<QStringList> types;
    std::optional<bool> clickThrough; // last value set
    int clickThroughCalls = 0;
    std::optional<QRegion> shape;
    int shapeCalls = 0;

    Pointer pointer() const override { return now; }
    void setClickThrough(QWindow*, bool through) override {
        clickThrough = through;
        ++clickThroughCalls;
    }
    bool hasCompositor() const override { return compositor; }
    void setShape(QWindow*, const std::optional<QRegion>& s) override {
        shape = s;
        ++shapeCalls;
    }
    void keepOutOfTaskbar(QWindow*) override { keptOutOfTaskbar = true; }
    bool keptOutOfTaskbar = false;
    std::uint64_t dragChangeCount() override { return changeCount; }
    std::optional<QStringList> dragTypes() override { return types; }
};
