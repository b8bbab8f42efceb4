#!/usr/bin/env bash
# Records two seconds of the simulated device's four test signals with the
# built tarvikd-read as a sigrok session file, opens it in PulseView on a
# virtual display and saves the window to docs/pulseview.png. Installs
# PulseView and ImageMagick if they are missing.
#   scripts/pulseview-screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
. "$root/tests/e2e/xsession.sh"

missing=()
command -v pulseview >/dev/null || missing+=(pulseview)
command -v import >/dev/null && import -version >/dev/null 2>&1 || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

tmp=$(mktemp -d)
"$build/reader/tarvikd-read" -n 2000 -f sr -o "$tmp/tarvik.sr"
# PulseView reads a setup file of the recording's name beside it. Its
# channel menu offers at most 100 V/div, far too little for ADC counts:
# scale index 12 is 10000 a division. The view's scale, in seconds a pixel,
# fits the two seconds to the window.
{
    printf '[General]\nviews=1\n\n[view0]\nscale=0.00215\n'
    for ch in CH1 CH2 CH3 CH4; do
        printf '%s\\scale_index=12\n%s\\autoranging=false\n%s\\div_height=60\n' "$ch" "$ch" "$ch"
    done
} >"$tmp/tarvik.pvs"

X_SCREEN=1024x688 start_x
viewer=
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null; stop_x; rm -rf "$tmp"' EXIT
# A settings directory of its own: no earlier session restored, none kept.
XDG_CONFIG_HOME=$tmp/config pulseview --clean "$tmp/tarvik.sr" >"$tmp/pulseview.log" 2>&1 &
viewer=$!
window=$(xdotool search --sync --onlyvisible --name '^tarvik\.sr - PulseView$' | head -n1)
xdotool windowsize --sync "$window" 1016 640 windowmove --sync "$window" 4 24
# The file loads after the window shows.
sleep 3
mkdir -p "$root/docs"
import -window root "$root/docs/pulseview.png"
echo "saved docs/pulseview.png"
