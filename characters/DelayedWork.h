#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Work posted to the main thread after a delay. Dropping the handle cancels the work.
class DelayedWork {
public:
    virtual ~DelayedWork() = default;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    [[nodiscard]] virtual std::unique_ptr<DelayedWork> after(std::chrono::milliseconds delay,
                                                             std::function<void()> work) = 0;
    // Qt timers on the main thread.
    static Scheduler& main();
};
