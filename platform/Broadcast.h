#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One result handed to any number of waiting coroutines. A QCoro task can be awaited only once,
// so work that several callers share (one token exchange, one keyring job) publishes through this.
// Copies share one state; waiters resume in the order they arrived, on the thread that calls set().
template <typename T> class Broadcast {
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Broadcast() : m_state(std::make_shared<State>()) {}

    bool isSet() const { return m_state->value.has_value(); }

    // The first value wins; later calls are ignored.
    void set(T value) {
        const auto state = m_state; // a waiter may drop the last other copy while it runs
        if (state->value)
            return;
        state->value = std::move(value);
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto handle : waiters)
            handle.resume();
    }

    // co_await broadcast.wait() yields a copy of the value once it is set.
    auto wait() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};
