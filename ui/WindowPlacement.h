#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <optional>

class QScreen;
class QWidget;

// Where the main window stands and how large it is, on every platform.
//
// The layout gives the outer frame, window manager's frame included, but Qt
// sizes the client area, and the frame is known only from the manager. Qt
// places the frame (move()) and reports it (QWindow::frameMargins()); this
// adds what Qt lacks on X11: an EWMH manager is asked for its frame before
// the window is mapped (_NET_REQUEST_FRAME_EXTENTS), so that the window
// shows at its size from its first frame, and the invisible border that
// Weston's X11 manager puts around its frame is left out of the frame.
//
// The frame stands at its place where it fits the screen's available area,
// and is moved up and left just enough where it does not: at the layout's
// size until the manager's frame is known, then at the size the window
// really gets. On a screen of another scale it keeps its logical size and
// stays where it was dropped.
class WindowPlacement : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    WindowPlacement(QWidget& window, QRect frame);
    ~WindowPlacement() override;
    WindowPlacement(const WindowPlacement&) = delete;
    WindowPlacement& operator=(const WindowPlacement&) = delete;
    WindowPlacement(WindowPlacement&&) = delete;
    WindowPlacement& operator=(WindowPlacement&&) = delete;

    // Whether showing the window waits for the manager's frame; the window
    // is then shown once the frame is known, or at a deadline as it is,
    // unless it has been hidden meanwhile.
    bool holdsShow(bool visible);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The frame at its place where it fits the available area, else moved up
    // and left just enough, else at the area's top-left; its size is kept.
    static QRect Fitted(QRect frame, QRect available);
    // The client area's logical place where the frame around it, `screenFrame`
    // screen pixels wide, stands nearest `frame` and fits the available area
    // as Fitted fits it: the frame as large as it really is, each logical
    // place and size rounded to whole screen pixels by Qt, about the screen's
    // corner `origin`. Where no whole logical place puts the frame's edge on
    // the area's, it stays inside by less than a logical pixel. A manager may
    // make the window smaller still, to the size steps Qt asks of it at a
    // fractional scale, never larger.
    static QPoint FittedClient(QPoint frame, QSize client, QMargins screenFrame, qreal ratio,
                               QRect available, QPoint origin);
    // The manager's visible frame, from the frame window it put the client
    // into: what lies outside the corner asked for is an invisible border of
    // the same width on every side. Empty until the manager has put that
    // corner in place. All in screen pixels.
    static std::optional<QMargins> VisibleFrame(QRect frameWindow, QRect client, QPoint asked);
    // The client area's logical size inside a frame given in screen pixels,
    // rounded once rather than each side of the frame.
    static QSize ClientSize(QSize frame, QMargins screenFrame, qreal ratio);

signals:
    // The window is now on a screen of this device pixel ratio.
    void scaleChanged(qreal ratio);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    // The screen the frame's corner stands on.
    [[nodiscard]] QScreen* placeScreen() const;
    static QRect area(const QScreen& screen);
    void askX11Frame();
    void frameKnown(QMargins margins);
    [[nodiscard]] QSize clientSize() const;
    void showNow();
    void fitScreen(QScreen* screen);
    void measureFrameWindow();
    [[nodiscard]] QPoint asked() const;

    QWidget& window_;
    QRect frame_;
    // The frame, once known: in screen pixels on X11, logical elsewhere.
    std::optional<QMargins> frameMargins_;
    bool x11_ = false;
    bool placed_ = false;
    bool waiting_ = false;
    bool showWanted_ = false;
    QTimer deadline_;
    QPointer<QScreen> screen_;
    qreal ratio_ = 1;

    // X11: the atoms, looked up once, and the frame window of a manager that
    // does not report its frame.
    std::uint32_t extentsAtom_ = 0;
    std::uint32_t requestAtom_ = 0;
    std::uint32_t frameWindow_ = 0;
};
