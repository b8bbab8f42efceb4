/*
 * Finds the width of the window manager's frame over the X connection Qt already holds. X11Frame
 * climbs from the client to its frame window, then takes the reported margins, waits briefly for
 * them before mapping, or measures them from the geometry. If the measured frame is not yet in
 * place, it notes that window in awaitedFrame and subscribes to its events; FrameMoves then calls
 * back when it is configured, so that the caller can ask again. The two variables below carry this
 * state between calls and hold one window each.
 */
#include "FrameExtents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The frame window X11Frame found not yet in place.
xcb_window_t awaitedFrame = XCB_WINDOW_NONE;
// The window whose frame X11Frame asked for before it was mapped.
xcb_window_t askedBeforeMap = XCB_WINDOW_NONE;

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> Take(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// The atoms' values, read in one round trip.
template <std::size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t* c, const char* const (&names)[N]) {
    // All requests go out before the first reply is awaited; waiting inside this loop would cost a
    // round trip per name.
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto reply = Take(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // A failed lookup keeps its slot, so the indexes still match the names.
        atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return atoms;
}

// A window's 32-bit list property; empty when it has none.
template <typename T>
std::vector<T> ListProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    // The limit of 1024 counts 32-bit units, so a longer list is cut after 1024 values.
    const auto reply =
        Take(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr));
    // A property that does not exist comes back with format 0 and so ends here too.
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const T*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes make 4 values.
    return std::vector<T>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

namespace {

// What the window's X connection and its manager offer.
struct Manager {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
    xcb_atom_t request = XCB_ATOM_NONE;
    bool reportsFrames = false;
    // Needs both atoms in the manager's supported list: the request is of use only if the answer
    // can be read from the extents property.
    bool tellsBeforeMap = false;

    static std::optional<Manager> Of() {
        // Null when Qt runs on another platform, which makes Of() empty and both public functions
        // do nothing.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Manager m;
        m.c = x11 ? x11->connection() : nullptr;
        if (!m.c)
            return std::nullopt;
        m.root = xcb_setup_roots_iterator(xcb_get_setup(m.c)).data->root;
        const auto atoms =
            Atoms(m.c, {"_NET_SUPPORTED", "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS"});
        m.extents = atoms[1];
        m.request = atoms[2];
        const auto features = ListProperty<xcb_atom_t>(m.c, m.root, atoms[0], XCB_ATOM_ATOM);
        const auto offers = [&](xcb_atom_t a) {
            return std::find(features.begin(), features.end(), a) != features.end();
        };
        m.reportsFrames = offers(m.extents);
        m.tellsBeforeMap = m.reportsFrames && offers(m.request);
        return m;
    }

    // Left, right, top, bottom, once the manager has set them.
    std::optional<QMargins> Reported(xcb_window_t client) const {
        const auto e = ListProperty<uint32_t>(c, client, extents, XCB_ATOM_CARDINAL);
        if (e.size() != 4)
            return std::nullopt;
        // QMargins takes left, top, right, bottom, so the values 1, 2, 20, 3 become QMargins(1,
        // 20, 2, 3).
        return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
    }

    void Ask(xcb_window_t client) const {
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = client;
        ask.type = request;
        // The event goes to the root with the substructure masks, because that is where a window
        // manager listens for client messages.
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        // xcb buffers requests; without the flush this one could lie unsent until something else
        // is written.
        xcb_flush(c);
        // Remembered so that X11Frame does not ask a second time for the same window.
        askedBeforeMap = client;
    }
};

} // namespace

void AskX11Frame(const QWindow& window) {
    const auto manager = Manager::Of();
    if (manager && manager->tellsBeforeMap)
        manager->Ask(static_cast<xcb_window_t>(window.winId()));
}

std::optional<QMargins> X11Frame(const QWindow& window, QPoint requestedPlace) {
    const auto manager = Manager::Of();
    if (!manager)
        return std::nullopt;
    xcb_connection_t* c = manager->c;
    const xcb_window_t root = manager->root;
    const auto client = static_cast<xcb_window_t>(window.winId());

    // The frame window is the client's ancestor just below the root.
    xcb_window_t frame = client;
    // Stops at the window whose parent is the root. With the client in A and A in B below the
    // root, frame ends as B; an unframed client stops at once and stays its own frame.
    for (;;) {
        const auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        frame = tree->parent;
    }

    if (frame == client) {
        // Not framed yet. A manager that can tell its frame before mapping
        // is asked (if AskX11Frame has not), and its answer awaited, so that
        // the window is mapped, and first painted, at its final size.
        if (!manager->tellsBeforeMap)
            return QMargins();
        if (askedBeforeMap != client)
            manager->Ask(client);
        // The wait blocks the calling thread. The property is read again about every 200
        // microseconds, and a timeout gives null margins, as for a window without a frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto margins = manager->Reported(client))
                return margins;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return QMargins();
    }
    if (manager->reportsFrames)
        return manager->Reported(client);

    // The frame's geometry is relative to its parent, the root, while the client's is relative to
    // its own parent. Translating the client's origin to the root puts both rectangles in the same
    // coordinates.
    const auto inner = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    const auto outer = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr));
    const auto at = Take(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, client, root, 0, 0), nullptr));
    if (!inner || !outer || !at)
        return std::nullopt;
    const QRect client_(at->dst_x, at->dst_y, inner->width, inner->height);
    const QRect frame_(outer->x, outer->y, outer->width + 2 * outer->border_width,
                       outer->height + 2 * outer->border_width);

    // Until the manager has put the visible corner at the asked place, the
    // frame cannot be told from the invisible border; it is measured later.
    if (!frame_.contains(requestedPlace) || requestedPlace.x() > client_.x() ||
        requestedPlace.y() > client_.y()) {
        // Subscribes once per frame window, however often the caller tries again. The event mask
        // belongs to this connection, so the manager's own selection stays as it is.
        if (awaitedFrame != frame) {
            awaitedFrame = frame;
            const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &events);
            xcb_flush(c);
        }
        return std::nullopt;
    }
    // Example: frame at 100,100 sized 140x160, asked place 110,110, client at 112,130 sized
    // 116x118. The hidden border is 10 both ways, and the margins come out as left 2, top 20,
    // right 2, bottom 2.
    const int hiddenX = requestedPlace.x() - frame_.x();
    const int hiddenY = requestedPlace.y() - frame_.y();
    const QMargins margins(
        client_.left() - frame_.left() - hiddenX, client_.top() - frame_.top() - hiddenY,
        frame_.right() - client_.right() - hiddenX, frame_.bottom() - client_.bottom() - hiddenY);
    // A right or bottom gap narrower than the hidden border turns negative; such a frame gives no
    // answer instead of a wrong one.
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return std::nullopt;
    return margins;
}

// The application object must exist before this is constructed and still exist when it is
// destroyed, as both use instance().
FrameMoves::FrameMoves(std::function<void()> moved) : moved_(std::move(moved)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameMoves::~FrameMoves() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameMoves::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (awaitedFrame == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask drops the top bit, which marks events sent by another client, so a synthetic
    // configure event counts as well.
    if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY &&
        reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == awaitedFrame)
        moved_();
    // False lets Qt go on to handle the event itself.
    return false;
}
