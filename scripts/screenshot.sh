#!/usr/bin/env bash
# Runs the built program with the simulated device on a virtual display,
# presses Read Data and saves the window, frame included: at 100 % to
# docs/screenshot.png, at another scale (in per cent) to
# docs/screenshot-PERCENT.png.
#   scripts/screenshot.sh [BUILD_DIR] [PERCENT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
percent=${2:-100}
. "$root/tests/e2e/xsession.sh"

if ! command -v import >/dev/null || ! import -version >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get install -y -q --no-install-recommends imagemagick
fi

scaled() { echo $(($1 * percent / 100)); }
X_SCREEN="$(scaled 1024)x$(scaled 768)" start_x
trap 'kill "$app" 2>/dev/null; stop_x' EXIT
QT_SCALE_FACTOR=$(awk -v p="$percent" 'BEGIN { print p / 100 }') \
    "$build/ui/Tarvik_demo" >/dev/null 2>&1 &
app=$!
form=$(xdotool search --sync --onlyvisible --name '^Form1$' | head -n1)
sleep 0.5
read -r x y < <(xwininfo -id "$form" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
xdotool mousemove --sync $((x + $(scaled 194))) $((y + $(scaled 412))) click 1 mousemove 0 0
sleep 0.5
name=screenshot.png
[ "$percent" = 100 ] || name=screenshot-$percent.png
mkdir -p "$root/docs"
# The outer frame's place and size, as laid out.
import -window root -crop "$(scaled 543)x$(scaled 464)+$(scaled 282)+$(scaled 158)" +repage \
    "$root/docs/$name"
echo "saved docs/$name"
