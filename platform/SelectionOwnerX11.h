#pragma once

// Shared by the X11 sources in this folder only.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

// Asks XFixes to report each new owner of `selection` (a new drag takes XdndSelection). The event type those
// reports arrive as, or -1 without XFixes.
inline int watchSelectionOwner(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection) {
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return -1;
    xcb_discard_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION).sequence);
    xcb_xfixes_select_selection_input(connection, root, selection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(connection);
    return xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
}
