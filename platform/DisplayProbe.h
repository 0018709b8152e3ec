#pragma once

struct xcb_connection_t;

// Questions about the display that are asked before or beside Qt's own connection.
namespace DisplayProbe {
// Whether the X display named by DISPLAY answers; Qt aborts when the one it is given does not.
bool xDisplayAnswers();
// Whether a Wayland compositor answers on the socket WAYLAND_DISPLAY names (default "wayland-0"), a name
// relative to XDG_RUNTIME_DIR or an absolute path.
bool waylandDisplayAnswers();
// Whether Qt's Wayland platform plugin is installed where Qt looks for plugins.
bool waylandPlatformInstalled();

// Whether windows can be see-through here: a compositing manager owns the X screen's _NET_WM_CM_S<n>
// selection (always so off X11: Wayland and the offscreen platform compose).
bool compositorRunning();
// Whether a compositing manager owns _NET_WM_CM_S<screen> on this X connection.
bool compositorOwnsScreen(xcb_connection_t* connection, int screen);
} // namespace DisplayProbe
