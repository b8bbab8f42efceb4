#!/usr/bin/env bash
# Runs the built program with the simulated device on a virtual display,
# presses Read Data and saves the window, frame included, to docs/screenshot.png.
#   scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
. "$root/tests/e2e/xsession.sh"

if ! command -v import >/dev/null || ! import -version >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get install -y -q --no-install-recommends imagemagick
fi

start_x
trap 'kill "$app" 2>/dev/null; stop_x' EXIT
"$build/ui/Tarvik_demo" >/dev/null 2>&1 &
app=$!
form=$(xdotool search --sync --onlyvisible --name '^Form1$' | head -n1)
sleep 0.5
read -r x y < <(xwininfo -id "$form" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
xdotool mousemove --sync $((x + 194)) $((y + 412)) click 1 mousemove 0 0
sleep 0.5
mkdir -p "$root/docs"
# The outer frame's place and size, as laid out.
import -window root -crop 543x464+282+158 +repage "$root/docs/screenshot.png"
echo "saved docs/screenshot.png"
