#include "app/HotKeys.h"

#include "platform/GlobalHotKeys.h"

#include <QTimer>

quint32& HotKey::counter() {
    static quint32 next = 1;
    return next;
}

std::unique_ptr<HotKey> HotKey::make(GlobalHotKeys& keys, quint32 keySym, quint32 modifiers,
                                     std::function<void()> action) {
    const quint32 id = counter()++;
    if (!keys.grab(id, keySym, modifiers))
        return nullptr;
    return std::unique_ptr<HotKey>(new HotKey(keys, id, std::move(action)));
}

HotKey::HotKey(GlobalHotKeys& keys, quint32 id, std::function<void()> action)
    : m_keys(&keys), m_id(id), m_action(std::move(action)) {
    connect(&keys, &GlobalHotKeys::pressed, this, [this](quint32 pressedID) {
        if (pressedID != m_id || !m_action)
            return;
        // Run after the key event has been handled, never inside it.
        QTimer::singleShot(0, this, [this] { m_action(); });
    });
}

HotKey::~HotKey() {
    if (m_keys)
        m_keys->ungrab(m_id);
}
