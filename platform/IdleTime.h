#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

// Seconds since the user last touched any input device.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    // Nothing when the window system cannot tell (a Wayland session, no display).
    virtual std::optional<double> secondsSinceLastInput() = 0;

    // The process-wide instance for the running session.
    static IdleTime& system();
    // Asks one X server (e.g. ":99") through its XScreenSaver extension.
    static std::unique_ptr<IdleTime> forX11Display(const QByteArray& display);
};
