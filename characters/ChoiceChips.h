#pragma once

#include "workspace/WireTypes.h"

#include <QList>

// The rules of the choice area under a balloon message.
namespace ChoiceChips {
inline constexpr int areaWidth = 262; // a row of chips may not be wider; a single chip is at most this wide
inline constexpr int gap = 6;
inline constexpr int pullDownThreshold = 5; // referenced choices from which they go into one pull-down

// Flows buttons of the given fitting widths into rows; each row lists the buttons' positions.
QList<QList<int>> flow(const QList<int>& widths, int limit = areaWidth, int spacing = gap);

// Whether the referenced choices go into the pull-down.
bool usesPullDown(const QList<ChatChoice>& choices);
// The index of the first choice equal to `choice` (same label and ref), or -1.
int firstIndexOf(const QList<ChatChoice>& choices, const ChatChoice& choice);
} // namespace ChoiceChips
