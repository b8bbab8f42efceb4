#!/usr/bin/env bash
# The built program on a real X display scaled to 200 %, beside the same at
# 100 %: the "CH1" heading's ink grows with the scale (rather than its glyphs
# staying their unscaled size and being spread apart), and the window's frame
# stands at its place and size, scaled.
#   scaled.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/screen.sh"

within() { # within LOW HIGH VALUE (VALUE may be a ratio)
    awk -v lo="$1" -v hi="$2" -v v="$3" 'BEGIN { exit !(v >= lo && v <= hi) }' && return 0
    echo "  $3 is not within $1 .. $2"
    return 1
}

trap stop_x EXIT
X_SCREEN=1700x1300 start_x || exit 1
work=$X_TMP

# Runs the program at a scale; sets INK ("W H" of the CH1 heading's ink) and
# FRAME ("X Y W H" of the outer frame), in screen pixels.
at_scale() {
    LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG=/dev/null QT_SCALE_FACTOR=$1 \
        "$program" >"$work/app.log" 2>&1 &
    local app=$! id cx cy cw ch fl fr ft fb
    id=$(xdotool search --sync --all --pid "$app" --onlyvisible --name '^Form1$' | head -n1)
    sleep 1
    read -r cx cy cw ch < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    read -r fl fr ft fb < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    FRAME="$((cx - fl)) $((cy - ft)) $((cw + fl + fr)) $((ch + ft + fb))"
    shot "$work/shot.png"
    # Label4 ("CH1") at 344,28, 21 x 13, and a little room to its right.
    local s=$1
    read -r INK_W INK_H _ < <(ink_box "$work/shot.png" \
        "$(awk -v c="$cx" -v s="$s" 'BEGIN { printf "%d", c + 344 * s }')" \
        "$(awk -v c="$cy" -v s="$s" 'BEGIN { printf "%d", c + 28 * s }')" \
        "$(awk -v s="$s" 'BEGIN { printf "%d", 26 * s }')" \
        "$(awk -v s="$s" 'BEGIN { printf "%d", 13 * s }')")
    kill "$app"
    wait "$app" 2>/dev/null
}

at_scale 1
ink1="$INK_W $INK_H"
check "at 100 % the frame is at 282,158, 543 x 464" same "282 158 543 464" "$FRAME"
check "at 100 % the heading's ink is the bitmap face's, 18 x 9" same "18 9" "$ink1"

at_scale 2
echo "# CH1 ink: $ink1 at 100 %, $INK_W $INK_H at 200 %"
# The manager's frame is an odd number of screen pixels (1, 1, 20, 5), which
# Qt gives the window in whole logical pixels: a pixel either way.
check "at 200 % the frame is at 564,316, 1086 x 928, to a pixel" near "564 316 1086 928" "$FRAME"
check "at 200 % the heading's ink is twice as tall" within 1.6 2.4 "$(awk -v a="$INK_H" -v b="${ink1#* }" 'BEGIN { print a / b }')"
check "and twice as wide" within 1.6 2.4 "$(awk -v a="$INK_W" -v b="${ink1% *}" 'BEGIN { print a / b }')"

summary
