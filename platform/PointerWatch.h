#pragma once

#include <QObject>
#include <memory>

// Tells when the pointer may have changed anywhere on the desktop (it moved, a button went down or up, a drag
// took the drag selection), so that code which follows the pointer can sleep while nothing happens instead of
// polling. Armed, it reports the next such change once and disarms itself; disarmed, it costs nothing.
class PointerWatch : public QObject {
    Q_OBJECT
public:
    // False where the desktop cannot tell (no XInput 2, no X11): the caller keeps polling.
    virtual bool isAvailable() const = 0;
    virtual void arm() = 0;
    virtual void disarm() = 0;
    virtual bool isArmed() const = 0;

    // XInput 2 raw events and the XFixes drag-selection notice when the application runs on xcb with an X server
    // that has them, else one that is never available.
    static std::unique_ptr<PointerWatch> system();

signals:
    // Delivered through the event loop, never from inside the window system's event handling.
    void stirred();
};
