#pragma once

#include <memory>

class CharacterPlayer;
class CharacterView;
class CharacterWindow;

// Until the stage takes the character over: the first available character in its window, with "Show", idling,
// and draggable. Nothing when no character folder exists.
struct FirstCharacter {
    std::unique_ptr<CharacterWindow> window;
    CharacterView* view = nullptr; // owned by the window
    std::unique_ptr<CharacterPlayer> player;
    ~FirstCharacter();
};

std::unique_ptr<FirstCharacter> showFirstCharacter();
