#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class GlobalHotKeys;

// One registered desktop-wide key combination. Ids follow the order in which hot keys are made, failed
// registrations included. Holding the object keeps the combination registered.
class HotKey : public QObject {
    Q_OBJECT
public:
    // None when the combination cannot be registered (another program holds it); the id is used up either way.
    static std::unique_ptr<HotKey> make(GlobalHotKeys& keys, quint32 keySym, quint32 modifiers,
                                        std::function<void()> action);
    ~HotKey() override;

    quint32 id() const { return m_id; }
    // The id the next hot key will take.
    static quint32 nextID() { return counter(); }

private:
    HotKey(GlobalHotKeys& keys, quint32 id, std::function<void()> action);
    static quint32& counter();

    QPointer<GlobalHotKeys> m_keys;
    const quint32 m_id;
    const std::function<void()> m_action;
};
