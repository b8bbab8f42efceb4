#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPoint>

#include <functional>
#include <optional>

class QWindow;

// The window manager's frame around an X11 window whose manager does not
// report it (_NET_FRAME_EXTENTS), measured from the frame window it was put
// into. Such a frame window may also hold an invisible border (Weston draws
// its shadow there); the manager puts the visible frame's corner where the
// window was asked to be, so what lies outside that corner is taken as an
// invisible border of the same width on every side.
//
// Empty when Qt knows the frame itself (other platforms, managers that report
// it), when the window has no frame yet, or while the manager has not yet put
// it at the asked place.
std::optional<QMargins> UnreportedFrame(const QWindow& window, QPoint requestedPlace);

// Such a manager may also move its frame window without telling the client.
// While it lives, this calls back each time the frame window that
// UnreportedFrame is waiting on is moved or resized.
class FrameMoves : public QAbstractNativeEventFilter {
public:
    explicit FrameMoves(std::function<void()> moved);
    ~FrameMoves() override;
    FrameMoves(const FrameMoves&) = delete;
    FrameMoves& operator=(const FrameMoves&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> moved_;
};
