/*
 * Looks at windows through a plain xcb connection and asks them to close. The constructor connects
 * and stores the first screen's root window, from which both searches start: one goes through the
 * root's direct children by title, the other descends the whole tree by window class. Every
 * question is a request followed by a blocking wait for its reply, and the code here must free
 * each reply. A window can vanish between two requests, so a missing reply is treated as "no
 * value" rather than as an error.
 */
#include "x_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// Defined here so that the header needs no xcb types. A root of 0 means that no connection was
// made.
struct XDisplay::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
};

namespace {

// The 0 asks the server to create the atom if the name is new, so XCB_ATOM_NONE comes back only
// when there is no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Reads from the start of the property, at most 1024 units of four bytes, so 4096 bytes. An unset
// property and a failed request both give an empty array.
QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QByteArray value;
    if (reply) {
        // Copies the bytes, because they lie inside the reply that is freed below.
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

// WM_NORMAL_HINTS: eighteen 32-bit fields; the minimum size is fields 5 and 6 when flag
// PMinSize (16) is set.
std::optional<QSize> minimumSize(const QByteArray& hints) {
    // Field 6 is the last one read, so seven fields of four bytes, 28 in all, must be there.
    if (hints.size() < 7 * 4) return std::nullopt;
    const auto* field = reinterpret_cast<const quint32*>(hints.constData());
    if (!(field[0] & 16u)) return std::nullopt;
    return QSize(int(field[5]), int(field[6]));
}

}  // namespace

XDisplay::XDisplay() : _c(new Connection) {
    _c->xcb = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for; leaving
    // early keeps root at 0. The destructor still has to disconnect that object.
    if (xcb_connection_has_error(_c->xcb)) return;
    _c->root = xcb_setup_roots_iterator(xcb_get_setup(_c->xcb)).data->root;
}

XDisplay::~XDisplay() {
    xcb_disconnect(_c->xcb);
    delete _c;
}

bool XDisplay::connected() const {
    return _c->root != 0;
}

std::optional<XWindowInfo> XDisplay::find(const QString& title) {
    xcb_connection_t* c = _c->xcb;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t opacity = atom(c, "_NET_WM_WINDOW_OPACITY");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, _c->root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<XWindowInfo> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // The server lists children from the bottom of the stack upwards, so of two windows with the
    // same title the lower one is returned.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t w = children[i];
        if (QString::fromUtf8(property(c, w, netName)) != title) continue;
        XWindowInfo info;
        info.id = w;
        info.title = title;
        if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
            info.geometry = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
        }
        if (auto* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
            // Viewable means that the window and all its ancestors are mapped, not that nothing
            // covers it.
            info.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        info.minimumSize = minimumSize(property(c, w, XCB_ATOM_WM_NORMAL_HINTS));
        const QByteArray level = property(c, w, opacity);
        // A window without the opacity property gives an empty array and counts as opaque.
        info.transparent =
            level.size() == 4 && *reinterpret_cast<const quint32*>(level.constData()) == 0;
        found = info;
    }
    std::free(tree);
    return found;
}

namespace {

// Searches depth first and stops at the first match. `program` must already be in lower case, as
// only the window's class is lowered here.
std::optional<QRect> embeddedBelow(xcb_connection_t* c, xcb_window_t root, xcb_window_t parent,
                                   const QByteArray& program) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree) return std::nullopt;
    std::optional<QRect> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t w = children[i];
        // A direct child of the root is a top-level window, not an embedded one, so it does not
        // count, though its children are still searched. WM_CLASS holds two strings, and a match
        // within either is enough.
        const bool ours =
            parent != root && property(c, w, XCB_ATOM_WM_CLASS).toLower().contains(program);
        bool viewable = false;
        if (auto* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
            viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        if (ours && viewable) {
            auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            // A window's own geometry is relative to its parent, so its corner is translated to
            // root coordinates to get a screen position.
            auto* at = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
            if (g && at) found = QRect(at->dst_x, at->dst_y, g->width, g->height);
            std::free(g);
            std::free(at);
        } else {
            found = embeddedBelow(c, root, w, program);
        }
    }
    std::free(tree);
    return found;
}

}  // namespace

std::optional<QRect> XDisplay::embedded(const QString& program) {
    return embeddedBelow(_c->xcb, _c->root, _c->root, program.toLower().toUtf8());
}

void XDisplay::close(quint32 window) {
    xcb_connection_t* c = _c->xcb;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the server treat the data as 32-bit values, matching the data32 fields
    // filled below.
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Nothing here waits for a reply, so without the flush the event could stay in the output
    // buffer.
    xcb_flush(c);
}
