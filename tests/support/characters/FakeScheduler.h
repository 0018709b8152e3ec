#pragma once

#include "characters/DelayedWork.h"
#include "support/FakeClock.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Runs work only when told to, moving a FakeClock as it goes, in due order (ties in posting order).
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(FakeClock& clock) : m_clock(clock) {}

    std::unique_ptr<DelayedWork> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto entry = std::make_shared<Entry>(Entry{m_clock.monotonic() + delay, m_sequence++, std::move(work)});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock forward by `by`, running every piece of work that falls due on the way.
    void advance(std::chrono::milliseconds by) {
        const auto target = m_clock.monotonic() + by;
        while (auto next = nextDue(target)) {
            if (next->due > m_clock.monotonic())
                m_clock.advance(next->due - m_clock.monotonic());
            auto work = std::move(next->work);
            next->work = nullptr;
            if (work)
                work();
        }
        if (target > m_clock.monotonic())
            m_clock.advance(target - m_clock.monotonic());
    }

    // Delays of the work still pending, from now, in due order.
    std::vector<std::chrono::milliseconds> pending() {
        prune();
        std::vector<std::chrono::milliseconds> out;
        for (const auto& e : sorted())
            out.push_back(e->due - m_clock.monotonic());
        return out;
    }

private:
    struct Entry {
        std::chrono::milliseconds due;
        long long sequence;
        std::function<void()> work;
    };
    class Handle final : public DelayedWork {
    public:
        explicit Handle(std::shared_ptr<Entry> e) : m_entry(std::move(e)) {}
        ~Handle() override { m_entry->work = nullptr; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    void prune() {
        std::erase_if(m_entries, [](const auto& e) { return !e->work; });
    }
    std::vector<std::shared_ptr<Entry>> sorted() {
        auto copy = m_entries;
        std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        return copy;
    }
    std::shared_ptr<Entry> nextDue(std::chrono::milliseconds target) {
        prune();
        for (const auto& e : sorted()) {
            if (e->due <= target)
                return e;
            break;
        }
        return nullptr;
    }

    FakeClock& m_clock;
    long long m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
