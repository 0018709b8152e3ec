#include "platform/InputShape.h"
#include "platform/SelectionOwnerX11.h"

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// Outside X11 (offscreen, Wayland) only our own pointer is known and shapes are left alone.
class QtDesktopInput final : public DesktopInput {
public:
    Pointer pointer() const override { return {QCursor::pos(), QGuiApplication::mouseButtons() != Qt::NoButton}; }
    void setClickThrough(QWindow* window, bool through) override {
        if (window)
            window->setFlag(Qt::WindowTransparentForInput, through);
    }
    bool hasCompositor() const override { return true; }
    void setShape(QWindow*, const std::optional<QRegion>&) override {}
    void keepOutOfTaskbar(QWindow*) override {}
    std::uint64_t dragChangeCount() override { return 0; }
    std::optional<QStringList> dragTypes() override { return std::nullopt; }
};

class X11DesktopInput final : public DesktopInput, public QAbstractNativeEventFilter {
public:
    X11DesktopInput(xcb_connection_t* connection, int screenNumber) : m_connection(connection) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
        m_cmSelection = atom("_NET_WM_CM_S" + QByteArray::number(screenNumber));
        m_xdndSelection = atom("XdndSelection");
        m_xdndTypeList = atom("XdndTypeList");
        m_netWmState = atom("_NET_WM_STATE");
        m_skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
        m_skipPager = atom("_NET_WM_STATE_SKIP_PAGER");

        // A new drag takes the drag selection; XFixes tells us whenever that happens.
        if (m_root != XCB_WINDOW_NONE)
            m_xfixesEvent = watchSelectionOwner(connection, m_root, m_xdndSelection);
        if (m_xfixesEvent >= 0)
            qApp->installNativeEventFilter(this);
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
        m_hasShape = shape && shape->present;
    }
    ~X11DesktopInput() override {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (m_xfixesEvent < 0 || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == m_xfixesEvent) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection == m_xdndSelection) {
                ++m_changeCount;
                m_owner = notify->owner;
            }
        }
        return false; // others may want it too
    }

    Pointer pointer() const override {
        Pointer p;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        if (!reply)
            return p;
        const double ratio = qApp->devicePixelRatio();
        p.position = QPoint(qRound(reply->root_x / ratio), qRound(reply->root_y / ratio));
        constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3 |
                                     XCB_KEY_BUT_MASK_BUTTON_4 | XCB_KEY_BUT_MASK_BUTTON_5;
        p.anyButtonPressed = (reply->mask & buttons) != 0;
        free(reply);
        return p;
    }

    void setClickThrough(QWindow* window, bool through) override {
        if (!window || !m_hasShape)
            return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (through)
            xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                                 0, 0, nullptr);
        else
            xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
        xcb_flush(m_connection);
    }

    bool hasCompositor() const override {
        if (m_cmSelection == XCB_ATOM_NONE)
            return false;
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_cmSelection), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        free(reply);
        return owned;
    }

    void setShape(QWindow* window, const std::optional<QRegion>& shape) override {
        if (!window || !m_hasShape)
            return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (!shape) {
            xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
        } else {
            const double ratio = window->devicePixelRatio();
            std::vector<xcb_rectangle_t> rects;
            rects.reserve(static_cast<size_t>(shape->rectCount()));
            for (const QRect& r : *shape) {
                const QRect d(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                              QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1));
                rects.push_back({static_cast<int16_t>(d.x()), static_cast<int16_t>(d.y()),
                                 static_cast<uint16_t>(d.width()), static_cast<uint16_t>(d.height())});
            }
            xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id,
                                 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
        }
        xcb_flush(m_connection);
    }

    void keepOutOfTaskbar(QWindow* window) override {
        if (!window || m_netWmState == XCB_ATOM_NONE)
            return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_atom_t states[2] = {m_skipTaskbar, m_skipPager};
        // Without a window manager the property is all there is; a window manager takes the request instead.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, id, m_netWmState, XCB_ATOM_ATOM, 32, 2, states);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = m_netWmState;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = m_skipTaskbar;
        event.data.data32[2] = m_skipPager;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    std::uint64_t dragChangeCount() override { return m_changeCount; }

    std::optional<QStringList> dragTypes() override {
        // Sources with more than three types list them all on their window; with fewer they only tell the
        // window under the pointer, which we cannot ask.
        if (m_owner == XCB_WINDOW_NONE || m_xdndTypeList == XCB_ATOM_NONE)
            return std::nullopt;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_owner, m_xdndTypeList, XCB_ATOM_ATOM, 0, 256), nullptr);
        if (!reply)
            return std::nullopt;
        std::vector<xcb_atom_t> atoms;
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        if (atoms.empty())
            return std::nullopt;
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t a : atoms)
            cookies.push_back(xcb_get_atom_name(m_connection, a));
        QStringList types;
        for (auto cookie : cookies) {
            if (xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(m_connection, cookie, nullptr)) {
                types << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                free(name);
            }
        }
        return types;
    }

private:
    xcb_atom_t atom(const QByteArray& name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_cmSelection = XCB_ATOM_NONE;
    xcb_atom_t m_xdndSelection = XCB_ATOM_NONE;
    xcb_atom_t m_xdndTypeList = XCB_ATOM_NONE;
    xcb_atom_t m_netWmState = XCB_ATOM_NONE;
    xcb_atom_t m_skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t m_skipPager = XCB_ATOM_NONE;
    int m_xfixesEvent = -1;
    bool m_hasShape = false;
    std::uint64_t m_changeCount = 0;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
};

} // namespace

std::unique_ptr<DesktopInput> DesktopInput::system() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection()) {
            int screen = 0;
            if (const QByteArray display = qgetenv("DISPLAY"); display.contains('.'))
                screen = display.mid(display.lastIndexOf('.') + 1).toInt();
            return std::make_unique<X11DesktopInput>(connection, screen);
        }
    }
    return std::make_unique<QtDesktopInput>();
}
