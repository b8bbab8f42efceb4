#!/usr/bin/env bash
# The README's pictures of recordings in tarvik-scope, made from recordings
# of the simulated device (written unpaced, the values the same):
#   docs/scope-hour.png     an hour at 1 kHz drawn whole, by --export, with
#                           no display
#   docs/scope-review.png   a minute's recording opened in the window (on a
#                           virtual display), zoomed to a second, CH1's
#                           trigger found by Next
#   scripts/scope-recording-pictures.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LD_LIBRARY_PATH="$build/device"
# Settings saved by other runs play no part.
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$root/docs"

TARVIKD_SIM_PACE=0 "$build/reader/tarvikd-read" -n 3600000 -g 2=2 -f sr -o "$tmp/hour.sr"
"$build/scope/tarvik-scope" --export "$root/docs/scope-hour.png" "$tmp/hour.sr"
echo "saved docs/scope-hour.png"

TARVIKD_SIM_PACE=0 "$build/reader/tarvikd-read" -n 60000 -f sr -o "$tmp/minute.sr"
. "$root/tests/e2e/xsession.sh"
X_SCREEN=1200x820 start_x
trap 'kill "$app" 2>/dev/null; stop_x; rm -rf "$tmp"' EXIT
"$build/scope/tarvik-scope" --span 1 --trigger 1,rising,0 "$tmp/minute.sr" >/dev/null 2>&1 &
app=$!
win=$(xdotool search --sync --onlyvisible --name '^minute\.sr' | head -n1)
xdotool windowmove --sync "$win" 0 0
sleep 1
# Next, from the keyboard (Alt+X), twice.
xdotool windowfocus --sync "$win" key --delay 200 alt+x alt+x
sleep 1.5
import -frame -window "$(xdotool getwindowfocus -f 2>/dev/null || echo "$win")" \
    "$root/docs/scope-review.png" 2>/dev/null || import -window "$win" "$root/docs/scope-review.png"
echo "saved docs/scope-review.png"
