#pragma once

#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

class QWindow;

// What the character window needs of the desktop: the global pointer and button state, where its window
// takes clicks (the input shape), its visible shape when nothing composites translucent windows, and the
// drag-and-drop selection that tells a drag has begun anywhere on screen.
class DesktopInput {
public:
    struct Pointer {
        QPoint position; // global, logical pixels
        bool anyButtonPressed = false;
    };

    virtual ~DesktopInput() = default;
    virtual Pointer pointer() const = 0;
    // Clicks pass through the whole window (true) or are taken by all of it (false).
    virtual void setClickThrough(QWindow* window, bool through) = 0;
    // Whether translucent windows are composited; without it a window is shaped to its figure.
    virtual bool hasCompositor() const = 0;
    // The window's visible shape in logical pixels; none gives back the full rectangle.
    virtual void setShape(QWindow* window, const std::optional<QRegion>& shape) = 0;
    // Asks the window manager to leave the window out of task bars and pagers.
    virtual void keepOutOfTaskbar(QWindow* window) = 0;
    // Grows each time a drag-and-drop source takes the drag selection.
    virtual std::uint64_t dragChangeCount() = 0;
    // The MIME types the current drag offers, or none when the source does not list them.
    virtual std::optional<QStringList> dragTypes() = 0;

    // X11 when the application runs on xcb, else a fallback that knows only this application's own pointer.
    static std::unique_ptr<DesktopInput> system();
};
