#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// How long a shown window waits for the manager's frame. Managers answer
// within a millisecond; one that does not still shows the window.
constexpr int AnswerDeadlineMs = 50;

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> Take(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

WindowPlacement::WindowPlacement(QWidget& window, QRect frame)
    : window_(window), frame_(frame), x11_(QGuiApplication::platformName() == QLatin1String("xcb")),
      ratio_(window.devicePixelRatioF()) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(AnswerDeadlineMs);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        showNow();
    });
    window_.installEventFilter(this);
    window_.resize(frame_.size());
    window_.move(frame_.topLeft());
    if (x11_) {
        place();
        // Created at its place, where managers that place a window once, when
        // it is created, keep it; and asked early, so that the manager answers
        // while the form is built.
        window_.winId();
        QCoreApplication::instance()->installNativeEventFilter(this);
        askX11Frame();
    }
}

WindowPlacement::~WindowPlacement() {
    if (x11_)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowPlacement::holdsShow(bool visible) {
    if (!visible) {
        showWanted_ = false;
        return false;
    }
    place();
    if (!waiting_)
        return false;
    showWanted_ = true;
    if (!deadline_.isActive())
        deadline_.start();
    return true;
}

// Done before the window exists, where move() places its frame rather than
// its client area.
void WindowPlacement::place() {
    if (placed_)
        return;
    placed_ = true;
    frame_ = Fitted(frame_, area(*placeScreen()));
    window_.move(frame_.topLeft());
}

QScreen* WindowPlacement::placeScreen() const {
    QScreen* screen = QGuiApplication::screenAt(frame_.topLeft());
    return screen ? screen : window_.screen();
}

// A manager that has only just started may not have told its work area yet.
QRect WindowPlacement::area(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    return available.isEmpty() ? screen.geometry() : available;
}

void WindowPlacement::showNow() {
    if (!showWanted_)
        return;
    showWanted_ = false;
    window_.show();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!screen_) {
            fitScreen(window_.windowHandle()->screen());
            connect(window_.windowHandle(), &QWindow::screenChanged, this,
                    &WindowPlacement::fitScreen);
        }
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
        // Off X11, Qt knows the frame: it draws it itself (Wayland), or has none.
        if (!x11_ && !frameMargins_ && window_.windowHandle()) {
            const QMargins frame = window_.windowHandle()->frameMargins();
            if (!frame.isNull())
                frameKnown(frame);
        }
        break;
    default:
        break;
    }
    return false;
}

// On a screen of another scale the window keeps its logical size: Qt keeps
// its size in screen pixels, so it is resized once Qt has taken in the move.
void WindowPlacement::fitScreen(QScreen* screen) {
    if (screen_)
        disconnect(screen_, nullptr, this, nullptr);
    screen_ = screen;
    if (!screen)
        return;
    const auto rescale = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const qreal ratio = window_.devicePixelRatioF();
                if (qFuzzyCompare(ratio, ratio_))
                    return;
                ratio_ = ratio;
                emit scaleChanged(ratio);
                window_.resize(clientSize());
            },
            Qt::QueuedConnection);
    };
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, rescale);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, rescale);
    rescale();
}

// An X11 manager draws its frame in screen pixels whatever the scale; Qt's
// own frame (Wayland) scales with the window.
QSize WindowPlacement::clientSize() const {
    if (!frameMargins_)
        return frame_.size();
    return x11_ ? ClientSize(frame_.size(), *frameMargins_, ratio_)
                : frame_.size().shrunkBy(*frameMargins_);
}

void WindowPlacement::frameKnown(QMargins margins) {
    const bool first = !frameMargins_;
    frameMargins_ = margins;
    waiting_ = false;
    deadline_.stop();
    if (x11_ && first) {
        // The client area is put inside the frame the first time, since Qt
        // may not know the frame yet: it can be told before the window is
        // mapped. The frame fitted so far had the layout's size; the one the
        // window gets can be a screen pixel larger, so it is fitted again.
        // Later the window stays where it is.
        const QScreen* screen = placeScreen();
        const QSize client = clientSize();
        window_.setGeometry(QRect(FittedClient(frame_.topLeft(), client, margins, ratio_,
                                               area(*screen), screen->geometry().topLeft()),
                                  client));
    } else {
        window_.resize(clientSize());
    }
    showNow();
}

// The manager is asked only if it says it can answer before mapping; one
// that reports frames but cannot is heard once it has framed the window, one
// that reports nothing is measured.
void WindowPlacement::askX11Frame() {
    xcb_connection_t* c = Connection();
    if (!c)
        return;
    const std::array<const char*, 3> names{"_NET_SUPPORTED", "_NET_FRAME_EXTENTS",
                                           "_NET_REQUEST_FRAME_EXTENTS"};
    std::array<xcb_intern_atom_cookie_t, 3> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies.at(i) =
            xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names.at(i))), names.at(i));
    std::array<xcb_atom_t, 3> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto reply = Take(xcb_intern_atom_reply(c, cookies.at(i), nullptr));
        atoms.at(i) = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    const xcb_window_t root = Root(c);
    const auto reply = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atoms[0], XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32)
        return;
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const auto* last = first + xcb_get_property_value_length(reply.get()) / 4;
    const auto offers = [&](xcb_atom_t a) { return std::find(first, last, a) != last; };
    if (!offers(atoms[1]))
        return;
    extentsAtom_ = atoms[1];
    if (!offers(atoms[2]))
        return;
    requestAtom_ = atoms[2];
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = static_cast<xcb_window_t>(window_.winId());
    ask.type = requestAtom_;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    waiting_ = true;
}

bool WindowPlacement::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_.internalWinId())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto client = static_cast<xcb_window_t>(window_.internalWinId());
    xcb_connection_t* c = Connection();
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window != client || e->atom != extentsAtom_ || extentsAtom_ == XCB_ATOM_NONE ||
            e->state != XCB_PROPERTY_NEW_VALUE)
            break;
        const auto reply = Take(xcb_get_property_reply(
            c, xcb_get_property(c, 0, client, extentsAtom_, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
            break;
        // Left, right, top, bottom.
        const auto* e4 = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        frameKnown(QMargins(int(e4[0]), int(e4[2]), int(e4[1]), int(e4[3])));
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->window != client || extentsAtom_ != XCB_ATOM_NONE || frameMargins_)
            break;
        frameWindow_ = e->parent == Root(c) ? xcb_window_t{XCB_WINDOW_NONE} : e->parent;
        if (frameWindow_ == XCB_WINDOW_NONE)
            break;
        // Such a manager may move its frame window without telling the client.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, frameWindow_, XCB_CW_EVENT_MASK, &mask);
        measureFrameWindow();
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        if (frameWindow_ != XCB_WINDOW_NONE &&
            reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == frameWindow_)
            measureFrameWindow();
        break;
    default:
        break;
    }
    return false;
}

void WindowPlacement::measureFrameWindow() {
    xcb_connection_t* c = Connection();
    const auto client = static_cast<xcb_window_t>(window_.internalWinId());
    const auto inner = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    const auto outer = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, frameWindow_), nullptr));
    const auto at = Take(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, client, Root(c), 0, 0), nullptr));
    if (!inner || !outer || !at)
        return;
    const auto margins =
        VisibleFrame(QRect(outer->x, outer->y, outer->width + 2 * outer->border_width,
                           outer->height + 2 * outer->border_width),
                     QRect(at->dst_x, at->dst_y, inner->width, inner->height), asked());
    if (!margins || margins->isNull())
        return;
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, frameWindow_, XCB_CW_EVENT_MASK, &none);
    frameWindow_ = XCB_WINDOW_NONE;
    frameKnown(*margins);
}

// The frame's corner in screen pixels: Qt keeps each screen's corner where
// it is and scales what lies beyond it.
QPoint WindowPlacement::asked() const {
    const QPoint origin = window_.screen()->geometry().topLeft();
    return origin + (QPointF(frame_.topLeft() - origin) * ratio_).toPoint();
}

QRect WindowPlacement::Fitted(QRect frame, QRect available) {
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    return frame;
}

namespace {

// One side of FittedClient: the client area's logical place `at` on one axis,
// with the frame's screen pixels before and after a client area `length`
// screen pixels long, and the area from `low` up to, not including, `high`.
// Qt maps a logical place to screen pixels about the screen's corner
// `origin`, rounded; the mapping only grows with the place, so stepping
// back `over / ratio` logical pixels, rounded up, moves the frame back at
// least `over` screen pixels.
int FitSide(int at, int before, int length, int after, int low, int high, int origin, qreal ratio) {
    const auto screen = [=](int logical) { return origin + qRound((logical - origin) * ratio); };
    const int over = screen(at) + length + after - screen(high);
    if (over > 0)
        at -= int(std::ceil(over / ratio));
    const int under = screen(low) - (screen(at) - before);
    if (under > 0)
        at += int(std::ceil(under / ratio));
    return at;
}

} // namespace

QPoint WindowPlacement::FittedClient(QPoint frame, QSize client, QMargins screenFrame, qreal ratio,
                                     QRect available, QPoint origin) {
    const QPoint at =
        (QPointF(frame) + QPointF(screenFrame.left(), screenFrame.top()) / ratio).toPoint();
    const QSize length = client * ratio;
    return {FitSide(at.x(), screenFrame.left(), length.width(), screenFrame.right(),
                    available.left(), available.left() + available.width(), origin.x(), ratio),
            FitSide(at.y(), screenFrame.top(), length.height(), screenFrame.bottom(),
                    available.top(), available.top() + available.height(), origin.y(), ratio)};
}

std::optional<QMargins> WindowPlacement::VisibleFrame(QRect frameWindow, QRect client,
                                                      QPoint asked) {
    if (!frameWindow.contains(asked) || asked.x() > client.x() || asked.y() > client.y())
        return std::nullopt;
    const int hiddenX = asked.x() - frameWindow.x();
    const int hiddenY = asked.y() - frameWindow.y();
    const QMargins margins(client.left() - frameWindow.left() - hiddenX,
                           client.top() - frameWindow.top() - hiddenY,
                           frameWindow.right() - client.right() - hiddenX,
                           frameWindow.bottom() - client.bottom() - hiddenY);
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return std::nullopt;
    return margins;
}

QSize WindowPlacement::ClientSize(QSize frame, QMargins screenFrame, qreal ratio) {
    return {qRound((frame.width() * ratio - screenFrame.left() - screenFrame.right()) / ratio),
            qRound((frame.height() * ratio - screenFrame.top() - screenFrame.bottom()) / ratio)};
}
