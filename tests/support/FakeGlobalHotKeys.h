#pragma once

#include "platform/GlobalHotKeys.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <utility>

// Combinations in `taken` fail to grab; `press` plays a key press of a grabbed combination.
class FakeGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    using GlobalHotKeys::GlobalHotKeys;
    bool grab(quint32 id, quint32 keySym, quint32 modifiers) override;
    void ungrab(quint32 id) override { m_grabbed.remove(id); }
    // True when a grabbed combination matched.
    bool press(quint32 keySym, quint32 modifiers = controlAlt);

    QSet<quint32> taken; // keysyms
    const QMap<quint32, std::pair<quint32, quint32>>& grabbed() const { return m_grabbed; }
    QList<quint32> attempts; // every keysym asked for, in order

private:
    QMap<quint32, std::pair<quint32, quint32>> m_grabbed; // id -> keysym, modifiers
};
