#include "activity/DaySummary.h"

#include "activity/ActivityRecorder.h"
#include "activity/DailyReport.h"
#include "platform/Graphemes.h"

#include <algorithm>
#include <map>

namespace {

template <typename Map>
std::vector<std::pair<QString, double>> longestFirst(const Map& totals, double threshold, int limit) {
    std::vector<std::pair<QString, double>> out;
    for (const auto& [name, total] : totals)
        if (total >= threshold)
            out.emplace_back(name, total);
    // Equal totals by name, so that the order is stable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    if (out.size() > size_t(limit))
        out.resize(limit);
    return out;
}

} // namespace

DaySummary::DaySummary(QDate day) : DaySummary(ActivityRecorder::shared().spans(day)) {}

DaySummary::DaySummary(const QList<ActivitySpan>& spans) {
    std::map<QString, double> perApp;
    std::map<QString, std::map<QString, double>> perTitle;
    for (const ActivitySpan& s : spans) {
        const double len = s.duration();
        if (!(len > 0))
            continue;
        perApp[s.app] += len;
        if (s.title) {
            const QString title = s.title->trimmed();
            if (!title.isEmpty())
                perTitle[s.app][title] += len;
        }
    }
    for (const auto& [app, total] : perApp)
        m_active += total;
    for (const auto& [app, total] : longestFirst(perApp, appThreshold, appLimit)) {
        Line line{app, total, {}};
        if (auto it = perTitle.find(app); it != perTitle.end())
            for (auto [title, t] : longestFirst(it->second, titleThreshold, titleLimit))
                line.titles.emplace_back(Graphemes::left(title, titleLength), t);
        m_lines.push_back(std::move(line));
    }
}

QString DaySummary::preview() const {
    QStringList out;
    for (const Line& line : m_lines) {
        QString text = line.app + QStringLiteral(" \u2014 ") + DailyReport::format(line.duration);
        if (!line.titles.empty()) {
            QStringList titles;
            for (const auto& [title, t] : line.titles)
                titles << QChar(0x201C) + title + QChar(0x201D);
            text += QStringLiteral(": ") + titles.join(QStringLiteral(", "));
        }
        out << text;
    }
    return out.join(u'\n');
}

QString DaySummary::forYvra() const {
    QStringList out;
    for (const Line& line : m_lines) {
        QString block = QStringLiteral("- ") + line.app + QStringLiteral(": ") + DailyReport::format(line.duration);
        for (const auto& [title, t] : line.titles)
            block += QStringLiteral("\n  - \"") + title + QStringLiteral("\": ") + DailyReport::format(t);
        out << block;
    }
    return out.join(u'\n');
}
