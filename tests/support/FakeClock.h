#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <chrono>

// A clock that only moves when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0))) : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    std::chrono::milliseconds monotonic() const override { return m_mono; }
    void advance(std::chrono::milliseconds by) {
        m_now = m_now.addMSecs(by.count());
        m_mono += by;
    }
    void setNow(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
    std::chrono::milliseconds m_mono{1'000'000};
};
