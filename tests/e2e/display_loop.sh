#!/usr/bin/env bash
# The virtual display the end-to-end tests stand on, started and stopped over
# and over, each time while a Weston with XWayland is being stopped: the
# display that answers must be the one started, its window manager must come
# up on it, and nothing may be left running or holding a display afterwards.
#   display_loop.sh [ROUNDS]   (50 by default)
set -uo pipefail
rounds=${1:-50}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"

work=$(mktemp -d)
weston_pid=
trap '[ -n "$weston_pid" ] && stop_tree "$weston_pid"; stop_x; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Weston on its headless backend, with XWayland started by a first client.
start_weston() {
    : >"$work/weston.log"
    weston --backend=headless-backend.so --socket=loop-wl --xwayland >"$work/weston.log" 2>&1 &
    weston_pid=$!
    local display= _
    for _ in $(seq 100); do
        display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] && xprop -display "$display" -root -len 0 >/dev/null 2>&1
}

ours_left() { # processes this script started that are still there
    descendants $$ | while read -r pid; do
        [ "$pid" = "$BASHPID" ] && continue
        tr "\\0" " " 2>/dev/null <"/proc/$pid/cmdline" | grep -E '^(Xvfb|openbox|weston|Xwayland)( |$)'
    done
}

failures=0
for round in $(seq "$rounds"); do
    ok=1
    start_weston || { echo "round $round: Weston's XWayland did not answer" >&2; ok=0; }
    # Stopped in the background, so that the display below starts while
    # XWayland is still exiting.
    stop_tree "$weston_pid" &
    stopper=$!
    if start_x; then
        display=${DISPLAY#:}
        x_is_ours "$display" "$X_PID" || { echo "round $round: $DISPLAY is not our Xvfb" >&2; ok=0; }
        [ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c 'window id')" = 1 ] ||
            { echo "round $round: no window manager on $DISPLAY" >&2; ok=0; }
        stop_x
        [ -e "/tmp/.X$display-lock" ] && { echo "round $round: the lock of $DISPLAY is left" >&2; ok=0; }
    else
        echo "round $round: start_x failed" >&2
        ok=0
    fi
    wait "$stopper"
    weston_pid=
    left=$(ours_left)
    [ -z "$left" ] || { echo "round $round: left running: $left" >&2; ok=0; }
    [ "$ok" = 1 ] || failures=$((failures + 1))
done
check "$rounds rounds of the display beside a stopping Weston, none failed" same 0 "$failures"
check "nothing is left running" same "" "$(ours_left)"
summary
