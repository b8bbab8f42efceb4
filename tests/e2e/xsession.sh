# Sourced by the scripts that drive the program on a virtual X display:
# start_x [wm] starts Xvfb on a free display (and openbox unless "nowm"),
# exports DISPLAY, and stop_x ends both. X_SCREEN sets the screen's size
# (1024x768). Needs xvfb, xauth, openbox, x11-utils.

start_x() {
    local wm=${1:-openbox}
    X_TMP=$(mktemp -d)
    Xvfb -displayfd 5 -screen 0 "${X_SCREEN:-1024x768}x24" -nolisten tcp 5>"$X_TMP/display" \
        >"$X_TMP/xvfb.log" 2>&1 &
    X_PID=$!
    for _ in $(seq 100); do
        [ -s "$X_TMP/display" ] && break
        sleep 0.05
    done
    [ -s "$X_TMP/display" ] || { echo "Xvfb did not start" >&2; cat "$X_TMP/xvfb.log" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$X_TMP/display")"
    WM_PID=
    if [ "$wm" != nowm ]; then
        openbox --sm-disable >"$X_TMP/wm.log" 2>&1 &
        WM_PID=$!
        # A loaded machine can take seconds here.
        for _ in $(seq 400); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            sleep 0.05
        done
        echo "openbox did not start" >&2
        cat "$X_TMP/wm.log" >&2
        return 1
    fi
}

stop_x() {
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
    [ -n "${X_PID:-}" ] && kill "$X_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "${X_TMP:-/nonexistent}"
}
