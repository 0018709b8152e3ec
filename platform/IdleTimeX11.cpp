#include "platform/IdleTime.h"

#include <QString>
#include <QtGlobal>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace {

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

class NoIdleTime final : public IdleTime {
public:
    std::optional<double> secondsSinceLastInput() override { return std::nullopt; }
};

class X11IdleTime final : public IdleTime {
public:
    explicit X11IdleTime(const QByteArray& display) {
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &m_screen);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_connection, &xcb_screensaver_id);
        m_hasExtension = ext && ext->present;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screen && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            m_root = it.data->root;
    }
    ~X11IdleTime() override {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    X11IdleTime(const X11IdleTime&) = delete;
    X11IdleTime& operator=(const X11IdleTime&) = delete;

    std::optional<double> secondsSinceLastInput() override {
        if (!m_connection || !m_hasExtension || !m_root || xcb_connection_has_error(m_connection))
            return std::nullopt;
        xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(m_connection, m_root);
        xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(m_connection, cookie, nullptr);
        if (!reply)
            return std::nullopt;
        const double seconds = reply->ms_since_user_input / 1000.0;
        free(reply);
        return seconds;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    int m_screen = 0;
    xcb_window_t m_root = 0;
    bool m_hasExtension = false;
};

} // namespace

std::unique_ptr<IdleTime> IdleTime::forX11Display(const QByteArray& display) {
    return std::make_unique<X11IdleTime>(display);
}

IdleTime& IdleTime::system() {
    // Under Wayland, XWayland only sees input aimed at X clients: no answer beats a wrong one.
    static std::unique_ptr<IdleTime> instance = []() -> std::unique_ptr<IdleTime> {
        if (isWaylandSession() || qEnvironmentVariableIsEmpty("DISPLAY"))
            return std::make_unique<NoIdleTime>();
        return std::make_unique<X11IdleTime>(qgetenv("DISPLAY"));
    }();
    return *instance;
}
