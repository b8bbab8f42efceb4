# Sourced by the scripts that drive the program on a virtual X display:
# start_x [wm] starts Xvfb on a free display (and openbox unless "nowm"),
# exports DISPLAY, and stop_x ends both and waits until they have exited.
# start_x cleans up after itself when it fails, so a caller that gives up
# leaves nothing running. X_SCREEN sets the screen's size (1024x768).
# stop_tree ends a server started otherwise (Weston) with all it started.
# Needs xvfb, xauth, openbox, x11-utils.

# A display number nothing holds: no lock file, no socket file, and no socket
# in the abstract namespace, where a compositor's XWayland that is still
# exiting can go on answering for a display whose files it already removed.
# Numbers from 20 up stay clear of the ones desktops and compositors take
# first; the start is spread so that two test runs rarely meet.
free_display() {
    local n start=$((20 + RANDOM % 40))
    for n in $(seq "$start" 99) $(seq 20 "$start"); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        grep -q " @/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
        echo "$n"
        return 0
    done
    return 1
}

# Whether display N is served by the Xvfb with process id PID: its lock file
# names that process, and it answers.
x_is_ours() { # x_is_ours N PID
    local holder
    read -r holder 2>/dev/null <"/tmp/.X$1-lock" || return 1
    [ "$holder" = "$2" ] && xprop -display ":$1" -root -len 0 >/dev/null 2>&1
}

start_x() {
    local wm=${1:-openbox} n= _
    X_TMP=$(mktemp -d)
    X_PID=
    WM_PID=
    for _ in 1 2 3 4 5; do
        n=$(free_display) || break
        # Given its number, Xvfb takes the display's lock file, which
        # compositors starting their XWayland respect. Without -noreset it
        # resets each time its last client leaves, and a client that
        # connects meanwhile (the window manager, just after a probe) is
        # refused.
        Xvfb ":$n" -screen 0 "${X_SCREEN:-1024x768}x24" -nolisten tcp -noreset \
            >"$X_TMP/xvfb.log" 2>&1 &
        X_PID=$!
        for _ in $(seq 200); do
            x_is_ours "$n" "$X_PID" && break 2
            kill -0 "$X_PID" 2>/dev/null || break
            sleep 0.05
        done
        # Taken in the meantime, or never answered: try another.
        stop_pids "$X_PID"
        X_PID=
    done
    if [ -z "$X_PID" ]; then
        echo "Xvfb did not start" >&2
        cat "$X_TMP/xvfb.log" >&2
        stop_x
        return 1
    fi
    export DISPLAY=":$n"
    [ "$wm" = nowm ] && return 0
    openbox --sm-disable >"$X_TMP/wm.log" 2>&1 &
    WM_PID=$!
    # A loaded machine can take seconds here.
    for _ in $(seq 400); do
        kill -0 "$WM_PID" 2>/dev/null || break
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    echo "openbox did not start on $DISPLAY" >&2
    cat "$X_TMP/wm.log" >&2
    stop_x
    return 1
}

stop_x() {
    stop_pids ${WM_PID:-} ${X_PID:-}
    WM_PID=
    X_PID=
    rm -rf "${X_TMP:-/nonexistent}"
}

# Ends the given processes: TERM, then KILL for any still there after 5 s;
# waits for those that are this shell's children.
stop_pids() { # stop_pids PID...
    local pid _
    [ $# -gt 0 ] || return 0
    kill "$@" 2>/dev/null
    for _ in $(seq 100); do
        for pid in "$@"; do
            kill -0 "$pid" 2>/dev/null && break
            pid=
        done
        [ -z "$pid" ] && break
        sleep 0.05
    done
    kill -KILL "$@" 2>/dev/null
    for pid in "$@"; do
        wait "$pid" 2>/dev/null
    done
    return 0
}

# The process ids below PID, children first; read from /proc.
descendants() { # descendants PID
    local -A parent=()
    local f line pid
    for f in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$f" || continue
        pid=${line%% *}
        line=${line##*) }
        line=${line#* }
        parent[$pid]=${line%% *}
    done
    local queue=("$1") p c
    while [ ${#queue[@]} -gt 0 ]; do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        for c in "${!parent[@]}"; do
            [ "${parent[$c]}" = "$p" ] && echo "$c" && queue+=("$c")
        done
    done
}

# Ends a process and every process it started (Weston and its XWayland),
# and waits until all of them have exited, so the next test's display
# starts on a clean slate.
stop_tree() { # stop_tree PID
    local below
    below=$(descendants "$1")
    # shellcheck disable=SC2086 # a list of numbers
    stop_pids "$1" $below
}
