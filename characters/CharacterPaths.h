#pragma once

#include <QString>
#include <optional>

// Where the "Characters" folder is: CORVALE_CHARACTERS_DIR when set, else beside the executable (build tree),
// else the installed data folder (share/onyra-corvale-agents/Characters).
namespace CharacterPaths {
std::optional<QString> charactersDirectory();
} // namespace CharacterPaths
