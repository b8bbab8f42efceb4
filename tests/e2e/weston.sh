#!/usr/bin/env bash
# The built program in a real Wayland compositor: Weston, with its X11
# backend nested in Xvfb so that it has a seat and real input reaches the
# window. The program runs once as a native Wayland client and once through
# XWayland, with the driver replaced by the recording double; each time it
# must show its window, list twenty lines after a press of Read Data, and
# exit 0 when closed from its title bar.
#   weston.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/screen.sh"


# Weston's window does not fill the screen, so that the pointer can enter it.
weston_pid=
# Weston with its XWayland, then the display it runs in.
trap '[ -n "$weston_pid" ] && stop_tree "$weston_pid"; stop_x' EXIT
X_SCREEN=1100x800 start_x nowm || exit 1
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
weston --config="$work/weston.ini" --backend=x11-backend.so --width=1024 --height=768 \
    --socket=tarvik-wl --xwayland >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/tarvik-wl" ] && grep -q 'xserver listening on display' "$work/weston.log" && break
    sleep 0.1
done
xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n1)
check "Weston runs, with XWayland" test -n "$xwayland"
sleep 1
# Between clicks the pointer waits in the output's far corner, so that every
# picture shows Weston's cursor at the same place. It comes from outside
# Weston's window, which Weston follows only once the pointer enters it.
park() { xdotool mousemove --sync 1050 780 mousemove --sync 1020 764; sleep 0.2; }
park
shot "$work/desktop.png"

# Starts the program; "wayland" leaves it only the compositor, "both" offers
# XWayland too and leaves the choice to the program.
launch() {
    : >"$work/calls.log"
    local display=
    [ "$1" = both ] && display=$xwayland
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

twenty_lines() { # twenty_lines X Y: the text box's client corner on the screen
    shot "$work/before.png"
    click $(($1 + 194 - 248)) $(($2 + 412 - 44)) # Read Data, from the text box's corner
    shot "$work/after.png"
    same 20 "$(text_rows "$work/before.png" "$work/after.png" "$1" "$2" 281 385)" &&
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

echo "# a Wayland-only session"
launch wayland
read -r w h x y < <(window_box)
check "the window opens at 543 x 464, frame included" same "543 464" "$w $h"
check "it says the compositor places it" grep -q 'compositor places the window' "$work/app.log"
# Qt draws this frame itself: 3 px at the sides, a 30 px title bar.
check "Read Data lists twenty lines" twenty_lines $((x + 3 + 248)) $((y + 30 + 44))
check "closing it ends the program with status 0, after StopDevice" closed $((x + 523)) $((y + 15))

echo "# a session offering both, through XWayland"
launch both
read -r w h x y < <(window_box)
check "X11 is chosen, so the frame stands at 282,158 and is 543 x 464" same "543 464 282 158" "$w $h $x $y"
id=$(DISPLAY=$xwayland xdotool search --all --pid "$APP" --name '^Form1$' | head -n1)
read -r cx cy < <(DISPLAY=$xwayland xwininfo -id "$id" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
check "Read Data lists twenty lines" twenty_lines $((cx + 248)) $((cy + 44))
check "closing it ends the program with status 0, after StopDevice" closed $((x + 523)) $((y + 14))

summary
