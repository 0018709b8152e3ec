// The animations every character defines, written as pose sequences.
#pragma once

#include "Figure.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace chargen {

struct Step {
    std::optional<Pose> pose; // none: nothing is shown for the step
    int ms = 100;
    QString sound;
};
using Animation = std::vector<Step>;

struct Script {
    std::map<QString, Animation> animations;
    std::vector<std::vector<QString>> idle; // tiers 1, 2 and 3
};

Script makeScript(const Figure& figure);

// Sound cue names the scripts use; each has a file "<name>.mp3" in the shared sounds folder.
std::vector<QString> soundCues();

} // namespace chargen
