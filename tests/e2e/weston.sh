#!/usr/bin/env bash
# The built program in a real Wayland compositor: Weston, with its X11
# backend nested in Xvfb so that it has a seat and real input reaches the
# window. The program runs once as a native Wayland client and once through
# XWayland, and on a desktop scaled to 200 % that offers both, where it must
# take native Wayland and draw sharp; with the driver replaced by the
# recording double, each time it must show its window, list twenty lines
# after a press of Read Data, and exit 0 when closed from its title bar.
#   weston.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/screen.sh"

# Starts Weston nested in a fresh Xvfb: start_weston WIDTH HEIGHT [SCALE],
# the output's size in logical pixels. Weston's window does not fill the
# screen, so that the pointer can enter it.
start_weston() {
    local w=$(($1 * ${3:-1})) h=$(($2 * ${3:-1}))
    X_SCREEN="$((w + 76))x$((h + 32))" start_x nowm || exit 1
    work=$X_TMP
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # A plain desktop with nothing that changes by itself, so that what changes
    # on screen is the program's doing.
    cat >"$work/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
background-color=0xff304050
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
INI
    weston --config="$work/weston.ini" --backend=x11-backend.so --width="$1" --height="$2" \
        --scale="${3:-1}" --socket=tarvik-wl --xwayland >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/tarvik-wl" ] && grep -q 'xserver listening on display' "$work/weston.log" && break
        sleep 0.1
    done
    xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n1)
    sleep 1
    corner=($((w + 26)) $((h + 12)) $((w - 4)) $((h - 4)))
    park
    shot "$work/desktop.png"
}
# Weston with its XWayland, then the display it runs in.
stop_weston() {
    [ -n "${weston_pid:-}" ] && stop_tree "$weston_pid"
    weston_pid=
    stop_x
}
trap stop_weston EXIT

# Between clicks the pointer waits in the output's far corner, so that every
# picture shows Weston's cursor at the same place. It comes from outside
# Weston's window, which Weston follows only once the pointer enters it.
park() {
    xdotool mousemove --sync "${corner[0]}" "${corner[1]}" mousemove --sync "${corner[2]}" "${corner[3]}"
    sleep 0.2
}

# Starts the program; "wayland" leaves it only the compositor, "both" offers
# XWayland too and leaves the choice to the program, "stale" offers an X
# display that nobody serves beside the compositor.
launch() {
    : >"$work/calls.log"
    local display=
    [ "$1" = both ] && display=$xwayland
    [ "$1" = stale ] && display=:$(free_display)
    env -u QT_QPA_PLATFORM DISPLAY="$display" WAYLAND_DISPLAY=tarvik-wl \
        LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG="$work/calls.log" \
        "$program" >"$work/app.log" 2>&1 &
    APP=$!
}

# "W H X Y" of the window on screen once it has settled.
window_box() {
    local last= box
    for _ in $(seq 100); do
        shot "$work/now.png"
        box=$(changed_box "$work/desktop.png" "$work/now.png")
        if [ -n "$last" ] && [ "$box" = "$last" ] && [ "${box%% *}" -gt 100 ]; then
            echo "$box"
            return 0
        fi
        last=$box
        sleep 0.2
    done
    echo "$box"
    return 1
}

click() { # click X Y, on the screen
    xdotool mousemove --sync "$1" "$2" click 1
    sleep 0.5
    park
}

twenty_lines() { # twenty_lines X Y [SCALE]: the text box's client corner on the screen
    local s=${3:-1}
    shot "$work/before.png"
    click $(($1 + (194 - 248) * s)) $(($2 + (412 - 44) * s)) # Read Data, from the text box's corner
    shot "$work/after.png"
    same 20 "$(text_rows "$work/before.png" "$work/after.png" "$1" "$2" $((281 * s)) $((385 * s)))" &&
        same "StartDevice $(printf 'ReadData %.0s' $(seq 20))" "$(tr '\n' ' ' <"$work/calls.log")"
}

closed() { # closed X Y: closes the window from its title bar's close button
    click "$1" "$2"
    for _ in $(seq 50); do
        kill -0 "$APP" 2>/dev/null || break
        sleep 0.1
    done
    wait "$APP"
    local status=$?
    same 0 "$status" || { sed 's/^/  | /' "$work/app.log" | tail -n 40; return 1; }
    same StopDevice "$(tail -n1 "$work/calls.log")"
}

start_weston 1024 768
check "Weston runs, with XWayland" test -n "$xwayland"

echo "# a Wayland-only session"
launch wayland
read -r w h x y < <(window_box)
check "the window opens at 543 x 464, frame included" same "543 464" "$w $h"
check "it says the compositor places it" grep -q 'compositor places the window' "$work/app.log"
# Qt draws this frame itself: 3 px at the sides, a 30 px title bar.
check "Read Data lists twenty lines" twenty_lines $((x + 3 + 248)) $((y + 30 + 44))
check "closing it ends the program with status 0, after StopDevice" closed $((x + 523)) $((y + 15))

echo "# a stale DISPLAY beside the compositor: Qt falls back to Wayland"
launch stale
read -r w h x y < <(window_box)
check "the window opens natively at 543 x 464, frame included" same "543 464" "$w $h"
check "it says the compositor places it" grep -q 'compositor places the window' "$work/app.log"
check "Qt's word of the X display that did not open is passed on" \
    grep -q 'could not connect to display' "$work/app.log"
check "Read Data lists twenty lines" twenty_lines $((x + 3 + 248)) $((y + 30 + 44))
check "closing it ends the program with status 0, after StopDevice" closed $((x + 523)) $((y + 15))

echo "# a session offering both, through XWayland"
launch both
read -r w h x y < <(window_box)
check "X11 is chosen, so the frame stands at 282,158 and is 543 x 464" same "543 464 282 158" "$w $h $x $y"
id=$(DISPLAY=$xwayland xdotool search --all --pid "$APP" --name '^Form1$' | head -n1)
read -r cx cy < <(DISPLAY=$xwayland xwininfo -id "$id" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
check "it says nothing of the compositor placing it" test ! -s "$work/app.log"
# The "CH1" heading at 344,28, 21 x 13, and a little room to its right.
read -r _ ink1 _ < <(ink_box "$work/now.png" $((cx + 344)) $((cy + 28)) 26 13)
check "Read Data lists twenty lines" twenty_lines $((cx + 248)) $((cy + 44))
check "closing it ends the program with status 0, after StopDevice" closed $((x + 523)) $((y + 14))

echo "# a desktop scaled to 200 % offering both"
stop_weston
start_weston 650 500 2
launch both
read -r w h x y < <(window_box)
check "native Wayland is chosen, and says the compositor places it" \
    grep -q 'compositor places the window' "$work/app.log"
check "the window is 543 x 464, frame included, in screen pixels twice that" same "1086 928" "$w $h"
# Qt draws the frame: 3 px at the sides, a 30 px title bar, scaled.
read -r _ ink2 _ < <(ink_box "$work/now.png" $((x + 6 + 688)) $((y + 60 + 56)) 52 26)
echo "# CH1 ink height: $ink1 through XWayland at 100 %, $ink2 natively at 200 %"
# Drawn natively in the scalable face it is a little under twice the bitmap
# face's height; the bitmap stretched by the compositor would be exactly twice.
check "the heading is drawn at about twice its height, sharp, not stretched" \
    awk -v a="$ink2" -v b="$ink1" 'BEGIN { exit !(b > 0 && a / b >= 1.6 && a / b < 1.95) }'
check "Read Data lists twenty lines" twenty_lines $((x + 6 + 496)) $((y + 60 + 88)) 2
check "closing it ends the program with status 0, after StopDevice" closed $((x + 1046)) $((y + 30))

summary
