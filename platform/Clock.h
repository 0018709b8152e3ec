#pragma once

#include <QDateTime>
#include <chrono>

// Wall and monotonic time behind one seam, so periodic logic can be driven by tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual std::chrono::milliseconds monotonic() const = 0;

    static Clock& system();
};
