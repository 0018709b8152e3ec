#pragma once

#include "activity/ActivitySpan.h"

#include <QDate>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// One day of recorded use: the few applications and window titles that took most of the time.
// The only form in which recorded activity leaves the computer.
class DaySummary {
public:
    static constexpr double appThreshold = 600;
    static constexpr int appLimit = 8;
    static constexpr double titleThreshold = 300;
    static constexpr int titleLimit = 3;
    static constexpr int titleLength = 80;

    struct Line {
        QString app;
        double duration = 0;
        std::vector<std::pair<QString, double>> titles;
    };

    // Reads the day through the shared recorder.
    explicit DaySummary(QDate day);
    explicit DaySummary(const QList<ActivitySpan>& spans);

    const std::vector<Line>& lines() const { return m_lines; }
    double active() const { return m_active; }

    QString preview() const;
    QString forYvra() const;

private:
    std::vector<Line> m_lines;
    double m_active = 0;
};
