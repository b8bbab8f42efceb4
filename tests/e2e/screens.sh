#!/usr/bin/env bash
# The built program on one X display with two monitors, the left at 100 %,
# the right at 200 % (as a desktop sets QT_SCREEN_SCALE_FACTORS), moved from
# one to the other and back: its size in screen pixels follows the scale, so
# the whole form, Read Data included, shows on each, and it stays where it
# was put.
#   screens.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/drive.sh"

trap stop_x EXIT
X_SCREEN=2944x1080 start_x || exit 1
work=$X_TMP
xrandr --setmonitor LEFT 1024/270x768/203+0+0 none >/dev/null &&
    xrandr --setmonitor RIGHT 1920/508x1080/286+1024+0 none >/dev/null
xrandr --listmonitors | sed 's/^/# /'
check "the display has the two monitors" \
    same "LEFT RIGHT" "$(xrandr --listmonitors | awk 'NR > 1 {print $2}' | grep -x 'LEFT\|RIGHT' | tr '\n' ' ' | sed 's/ $//')"

: >"$work/calls.log"
LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG="$work/calls.log" \
    QT_SCREEN_SCALE_FACTORS="LEFT=1;RIGHT=2" "$program" >"$work/app.log" 2>&1 &
APP=$!

frame() { # "X Y W H" of the outer frame, in screen pixels
    local cx cy cw ch fl fr ft fb
    read -r cx cy cw ch < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    echo "$((cx - fl)) $((cy - ft)) $((cw + fl + fr)) $((ch + ft + fb))"
}
settled_frame() { # the frame once it has stopped changing
    local last= now
    for _ in $(seq 50); do
        sleep 0.2
        now=$(frame "$1")
        [ "$now" = "$last" ] && break
        last=$now
    done
    echo "$now"
}
reads_twenty() { # reads_twenty ID SCALE: a click on Read Data lists twenty samples
    : >"$work/calls.log"
    click "$1" $((194 * $2)) $((412 * $2))
    same "$(printf 'ReadData %.0s' $(seq 20))" "$(tr '\n' ' ' <"$work/calls.log")"
}

form=$(wait_window Form1)
check "the window opens on the left monitor at 282,158, 543 x 464" \
    same "282 158 543 464" "$(settled_frame "$form")"
check "Read Data lists twenty samples there" reads_twenty "$form" 1

# Dropped where the window, twice as large, still fits the monitor, since
# the manager would move it to fit.
xdotool windowmove --sync "$form" 1400 100
there=$(settled_frame "$form")
echo "# on the right monitor: $there"
check "on the right monitor it is twice the size, where it was put" \
    near "1399 80 1086 928" "$there"
check "Read Data lists twenty samples there" reads_twenty "$form" 2

xdotool windowmove --sync "$form" 300 200
back=$(settled_frame "$form")
echo "# back on the left monitor: $back"
check "back on the left monitor it is 543 x 464 again, where it was put" \
    same "299 180 543 464" "$back"
check "Read Data lists twenty samples there" reads_twenty "$form" 1

key "$form" alt+F4
wait "$APP"
status=$?
same 0 "$status" || sed 's/^/  | /' "$work/app.log" | tail -n 40
check "closing ends the program with status 0" same 0 "$status"
summary
