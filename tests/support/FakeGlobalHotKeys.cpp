#include "FakeGlobalHotKeys.h"

bool FakeGlobalHotKeys::grab(quint32 id, quint32 keySym, quint32 modifiers) {
    attempts.append(keySym);
    if (taken.contains(keySym))
        return false;
    m_grabbed.insert(id, {keySym, modifiers});
    return true;
}

bool FakeGlobalHotKeys::press(quint32 keySym, quint32 modifiers) {
    for (auto it = m_grabbed.cbegin(); it != m_grabbed.cend(); ++it) {
        if (it->first == keySym && it->second == modifiers) {
            emit pressed(it.key());
            return true;
        }
    }
    return false;
}
