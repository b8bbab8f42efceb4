#!/usr/bin/env bash
# The built program on X displays of several sizes and scales, with a window
# manager: the outer frame stands at its place, 282,158 scaled, where it fits
# the screen, moves up and left just enough where it does not, and goes to
# the top-left corner where it is larger than the screen. In screen pixels,
# exactly: the manager's frame is an odd number of them, so the frame's place
# and size at a scale differ a pixel from the layout's scaled, and it is the
# frame the window really has that must fit.
#   fit.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/drive.sh"

frame_at() { # frame_at SCALE SCREEN: "X Y W H" of the outer frame
    X_SCREEN=$2 start_x || { stop_x; return 1; }
    LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG=/dev/null QT_SCALE_FACTOR=$1 \
        "$program" >"$X_TMP/app.log" 2>&1 &
    APP=$!
    local id cx cy cw ch fl fr ft fb
    id=$(wait_window Form1)
    sleep 1
    read -r cx cy cw ch < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    read -r fl fr ft fb < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    echo "$((cx - fl)) $((cy - ft)) $((cw + fl + fr)) $((ch + ft + fb))"
    kill "$APP"
    wait "$APP" 2>/dev/null
    stop_x
}
# Whether the frame lies on the screen: on each axis inside it, or, where it
# is larger, from the screen's first pixel on, to within a logical pixel,
# the finest step a window moves in at that scale.
on_screen() { # on_screen SCALE SCREEN "X Y W H"
    awk -v s="$1" -v screen="$2" -v frame="$3" 'BEGIN {
        split(screen, size, "x"); split(frame, f, " ")
        for (i = 1; i <= 2; i++) {
            at = f[i]; len = f[i + 2]
            if (at < 0 || (len <= size[i] ? at + len > size[i] : at >= s)) exit 1
        } }' && return 0
    echo "  $3 does not lie on the $2 screen"
    return 1
}

trap stop_x EXIT

# scale, screen, expected outer frame
while read -r scale screen expected; do
    got=$(frame_at "$scale" "$screen")
    echo "# $scale x on $screen: $got"
    check "at $scale x on $screen the frame is $expected" same "$expected" "$got"
    check "at $scale x on $screen it lies on the screen" on_screen "$scale" "$screen" "$got"
done <<'TABLE'
1 1024x768 282 158 543 464
1 800x600 257 136 543 464
1.25 1366x768 353 188 678 580
1.5 1920x1080 424 237 814 695
1.75 1920x1080 494 267 950 813
2 1920x1080 565 150 1086 929
2 1024x768 1 0 1086 929
TABLE

summary
