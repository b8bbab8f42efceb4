#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPoint>

#include <functional>
#include <optional>

class QWindow;

// The window manager's frame around an X11 window, in screen pixels: what the
// manager reports (_NET_FRAME_EXTENTS), or, where it reports nothing, what is
// measured from the frame window it put the window into. Such a frame window
// may also hold an invisible border (Weston draws its shadow there); the
// manager puts the visible frame's corner where the window was asked to be,
// so what lies outside that corner is taken as an invisible border of the
// same width on every side.
//
// Before the window is mapped, a manager that offers it is asked for its
// frame (_NET_REQUEST_FRAME_EXTENTS), and its answer awaited for at most 50 ms.
// AskX11Frame asks early, so that the answer is there when the window is
// shown; it does nothing off X11.
//
// Null margins when no manager framed the window. Empty while the frame is
// not known yet: not reported yet, or not yet put at the asked place.
std::optional<QMargins> X11Frame(const QWindow& window, QPoint requestedPlace);
void AskX11Frame(const QWindow& window);

// A manager that reports no frame may also move its frame window without
// telling the client. While it lives, this calls back each time the frame
// window that X11Frame is waiting on is moved or resized.
class FrameMoves : public QAbstractNativeEventFilter {
public:
    explicit FrameMoves(std::function<void()> moved);
    ~FrameMoves() override;
    FrameMoves(const FrameMoves&) = delete;
    FrameMoves& operator=(const FrameMoves&) = delete;
    FrameMoves(FrameMoves&&) = delete;
    FrameMoves& operator=(FrameMoves&&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> moved_;
};
