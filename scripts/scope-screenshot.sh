#!/usr/bin/env bash
# Runs the built tarvik-scope with the simulated device on a virtual display
# for three seconds, CH2's gain at 2, the pointer over the traces, and saves
# the window, frame included, to docs/scope.png; at another scale (in per
# cent) to docs/scope-PERCENT.png.
#   scripts/scope-screenshot.sh [BUILD_DIR] [PERCENT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
percent=${2:-100}
. "$root/tests/e2e/xsession.sh"

scaled() { echo $(($1 * percent / 100)); }
X_SCREEN="$(scaled 1100)x$(scaled 720)" start_x
trap 'kill "$app" 2>/dev/null; stop_x' EXIT
QT_SCALE_FACTOR=$(awk -v p="$percent" 'BEGIN { print p / 100 }') \
    LD_LIBRARY_PATH="$build/device" "$build/scope/tarvik-scope" >/dev/null 2>&1 &
app=$!
win=$(xdotool search --sync --onlyvisible --name '^Tarvik scope$' | head -n1)
xdotool windowmove --sync "$win" 0 0
sleep 1
# CH2's gain to 2, from the keyboard: Tab to it, then Down.
xdotool windowfocus --sync "$win" key Tab Tab Tab Tab Tab Down
read -r x y w h < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
xdotool mousemove --sync $((x + w / 2)) $((y + h / 3))
sleep 2.5
name=scope.png
[ "$percent" = 100 ] || name=scope-$percent.png
mkdir -p "$root/docs"
import -frame -window "$(xdotool getwindowfocus -f 2>/dev/null || echo "$win")" "$root/docs/$name" 2>/dev/null ||
    import -window "$win" "$root/docs/$name"
echo "saved docs/$name"
