#pragma once

#include "platform/FrontmostApp.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <memory>

// The active window of an X11 display through EWMH: _NET_ACTIVE_WINDOW on the root window, then the
// window's WM_CLASS, _NET_WM_PID (trusted only with a WM_CLIENT_MACHINE of this host, or none) and
// _NET_WM_NAME, falling back to WM_NAME. The name shown is the Name of the application's .desktop
// file (matched by StartupWMClass, else by file name, to the class or instance part of WM_CLASS),
// else the class part of WM_CLASS, else its instance part, else the process's /proc/<pid>/comm.
// The identifier is the class part of WM_CLASS (else its instance part).
class X11FrontmostApp final : public FrontmostApp {
public:
    // `display` as in $DISPLAY; the connection is made on first use and again after it broke.
    explicit X11FrontmostApp(QByteArray display);
    ~X11FrontmostApp() override;

    std::optional<FrontmostAppInfo> current() override;
    bool canSeeOtherApps() const override;

    // Whether this session's other windows can be seen through X11 at all: not in a Wayland session
    // (XWayland only knows X clients) and not without a display.
    static bool sessionShowsOtherWindows(const QProcessEnvironment& env);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
