#include "characters/ChoiceChips.h"

#include <algorithm>

namespace ChoiceChips {

QList<QList<int>> flow(const QList<int>& widths, int limit, int spacing) {
    QList<QList<int>> rows;
    QList<int> row;
    int used = 0;
    for (int i = 0; i < widths.size(); ++i) {
        const int width = widths[i];
        if (!row.isEmpty() && used + spacing + width > limit) {
            rows.append(row);
            row.clear();
            used = 0;
        }
        if (!row.isEmpty())
            used += spacing;
        used += std::min(width, limit);
        row.append(i);
    }
    if (!row.isEmpty())
        rows.append(row);
    return rows;
}

bool usesPullDown(const QList<ChatChoice>& choices) {
    return std::count_if(choices.begin(), choices.end(), [](const ChatChoice& c) { return c.ref.has_value(); }) >=
           pullDownThreshold;
}

int firstIndexOf(const QList<ChatChoice>& choices, const ChatChoice& choice) { return choices.indexOf(choice); }

} // namespace ChoiceChips
