#include "platform/PointerWatch.h"
#include "platform/SelectionOwnerX11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace {

class UnavailablePointerWatch final : public PointerWatch {
public:
    bool isAvailable() const override { return false; }
    void arm() override {}
    void disarm() override {}
    bool isArmed() const override { return false; }
};

// Raw events go to the root window whoever holds a grab (XInput 2.1 and later), so a drag that another
// application runs is seen too. Only master devices are selected: Qt keeps its own selection for all devices
// on the root, which a second mask for the same device set would replace.
class X11PointerWatch final : public PointerWatch, public QAbstractNativeEventFilter {
public:
    X11PointerWatch(xcb_connection_t* connection, xcb_window_t root, uint8_t xiOpcode)
        : m_connection(connection), m_root(root), m_xiOpcode(xiOpcode) {
        const QByteArray name("XdndSelection");
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr)) {
            m_xdndSelection = reply->atom;
            free(reply);
        }
        if (m_xdndSelection != XCB_ATOM_NONE)
            m_xfixesEvent = watchSelectionOwner(connection, root, m_xdndSelection);
        qApp->installNativeEventFilter(this);
    }
    ~X11PointerWatch() override {
        if (qApp)
            qApp->removeNativeEventFilter(this);
        if (m_armed)
            select(false);
    }

    bool isAvailable() const override { return true; }
    bool isArmed() const override { return m_armed; }
    void arm() override {
        if (!m_armed)
            select(true);
    }
    void disarm() override {
        if (m_armed)
            select(false);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!m_armed || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        bool stirring = false;
        if (kind == XCB_GE_GENERIC) {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            stirring = ge->extension == m_xiOpcode &&
                       (ge->event_type == XCB_INPUT_RAW_MOTION || ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                        ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE);
        } else if (m_xfixesEvent >= 0 && kind == m_xfixesEvent) {
            stirring =
                reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection == m_xdndSelection;
        }
        if (stirring) {
            // One report per arming: a moving pointer sends many events, and after the first the caller looks
            // for itself.
            select(false);
            QMetaObject::invokeMethod(this, &PointerWatch::stirred, Qt::QueuedConnection);
        }
        return false; // others may want it too
    }

private:
    void select(bool armed) {
        m_armed = armed;
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
        if (armed)
            mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                        XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
        xcb_flush(m_connection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    uint8_t m_xiOpcode;
    xcb_atom_t m_xdndSelection = XCB_ATOM_NONE;
    int m_xfixesEvent = -1;
    bool m_armed = false;
};

// The XInput version this connection may use, asked for no lower than Qt asks (the server refuses a client a
// lower version than it asked for before).
bool hasRawEventsForAll(xcb_connection_t* connection, uint8_t& opcode) {
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xi || !xi->present)
        return false;
    xcb_generic_error_t* error = nullptr;
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 4), &error);
    free(error);
    const bool ok =
        version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    free(version);
    opcode = xi->major_opcode;
    return ok;
}

} // namespace

std::unique_ptr<PointerWatch> PointerWatch::system() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) {
            int screen = 0;
            if (const QByteArray display = qgetenv("DISPLAY"); display.contains('.'))
                screen = display.mid(display.lastIndexOf('.') + 1).toInt();
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screen && it.rem; ++i)
                xcb_screen_next(&it);
            uint8_t opcode = 0;
            if (it.data && !qEnvironmentVariableIsSet("CORVALE_NO_XINPUT") && hasRawEventsForAll(connection, opcode))
                return std::make_unique<X11PointerWatch>(connection, it.data->root, opcode);
        }
    }
    return std::make_unique<UnavailablePointerWatch>();
}
