#include "platform/GlobalHotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace {

// The lock keys change the state bits of a press; a grab is made for each of their combinations.
constexpr quint32 lockVariants[] = {0, GlobalHotKeys::lockMask, GlobalHotKeys::mod2Mask,
                                    GlobalHotKeys::lockMask | GlobalHotKeys::mod2Mask};
constexpr quint32 relevantModifiers =
    GlobalHotKeys::shiftMask | GlobalHotKeys::controlMask | GlobalHotKeys::mod1Mask | GlobalHotKeys::mod4Mask;

xcb_connection_t* xcb(void* c) { return static_cast<xcb_connection_t*>(c); }

} // namespace

std::unique_ptr<X11GlobalHotKeys> X11GlobalHotKeys::forApplication(QObject* parent) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem)
        return nullptr;
    return std::unique_ptr<X11GlobalHotKeys>(new X11GlobalHotKeys(connection, screens.data->root, parent));
}

X11GlobalHotKeys::X11GlobalHotKeys(void* connection, quint32 root, QObject* parent)
    : GlobalHotKeys(parent), m_connection(connection), m_root(root) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& g : std::as_const(m_grabs))
        release(g);
    xcb_flush(xcb(m_connection));
}

quint8 X11GlobalHotKeys::keyCodeFor(quint32 keySym) const {
    const xcb_setup_t* setup = xcb_get_setup(xcb(m_connection));
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        xcb(m_connection), xcb_get_keyboard_mapping(xcb(m_connection), setup->min_keycode, count), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    quint8 found = 0;
    // The unshifted symbol first, so that "1" is the digit key and not a keypad or shifted one.
    for (int column = 0; column < perCode && !found; ++column) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perCode + column] == keySym) {
                found = static_cast<quint8>(setup->min_keycode + i);
                break;
            }
        }
    }
    free(reply);
    return found;
}

void X11GlobalHotKeys::release(const Grab& g) const {
    for (quint32 variant : lockVariants)
        xcb_ungrab_key(xcb(m_connection), g.keyCode, m_root, static_cast<uint16_t>(g.modifiers | variant));
}

bool X11GlobalHotKeys::grab(quint32 id, quint32 keySym, quint32 modifiers) {
    ungrab(id);
    const quint8 keyCode = keyCodeFor(keySym);
    if (!keyCode) {
        m_lastError = QStringLiteral("no key on this keyboard gives the symbol 0x%1").arg(keySym, 0, 16);
        return false;
    }
    bool ok = true;
    for (quint32 variant : lockVariants) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(xcb(m_connection), 1, m_root, static_cast<uint16_t>(modifiers | variant), keyCode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(xcb(m_connection), cookie)) {
            ok = false;
            m_lastError = error->error_code == XCB_ACCESS ? QStringLiteral("another program holds the combination")
                                                          : QStringLiteral("X error %1").arg(error->error_code);
            free(error);
        }
    }
    const Grab g{keyCode, modifiers};
    if (!ok) {
        release(g);
        xcb_flush(xcb(m_connection));
        return false;
    }
    m_grabs.insert(id, g);
    return true;
}

void X11GlobalHotKeys::ungrab(quint32 id) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    release(*it);
    m_grabs.erase(it);
    xcb_flush(xcb(m_connection));
}

bool X11GlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->event != m_root)
        return false;
    const quint32 state = press->state & relevantModifiers;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->keyCode == press->detail && it->modifiers == state) {
            emit pressed(it.key());
            return true;
        }
    }
    return false;
}
