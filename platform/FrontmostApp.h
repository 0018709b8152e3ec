#pragma once

#include <QString>
#include <optional>

// The application that owns the active window, as the window system reports it.
struct FrontmostAppInfo {
    QString name;        // human name, e.g. "Firefox"
    QString bundleId;    // stable identifier (the window class on X11), may be empty
    qint64 pid = 0;      // 0 when unknown
    QString windowTitle; // focused window's title, may be empty

    // The window belongs to this very process.
    bool isThisProgram = false;
};

class FrontmostApp {
public:
    virtual ~FrontmostApp() = default;
    // Nothing when no window is active or the window system cannot tell (Wayland, no display).
    virtual std::optional<FrontmostAppInfo> current() = 0;
    // False where other programs' windows cannot be seen at all (a Wayland session, no display).
    virtual bool canSeeOtherApps() const = 0;

    // The process-wide instance for the running window system.
    static FrontmostApp& system();
};
