#!/usr/bin/env bash
# Runs the built tarvik-scope with the simulated device on a virtual display
# and saves the window, frame included, to docs/. Two pictures:
#   roll     (default) three seconds rolling, CH2's gain at 2, the pointer
#            over the traces: docs/scope.png
#   trigger  CH1's 10 Hz sine triggered in Normal at a 0.1 s span, its lane's
#            range set by hand, the cursors on: docs/scope-trigger.png
#   spectrum CH1 and CH2, the time view and the spectrum both shown (View ▸
#            Time and spectrum, kept as a user's choice is), Blackman-Harris
#            7-term, exponential averaging, the converter figures under it,
#            the pointer over the spectrum: docs/scope-frequency.png
# At another scale (in per cent) the name ends in -PERCENT.
#   scripts/scope-screenshot.sh [BUILD_DIR] [PERCENT] [roll|trigger|spectrum]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
percent=${2:-100}
picture=${3:-roll}
. "$root/tests/e2e/xsession.sh"

args=()
name=scope
if [ "$picture" = trigger ]; then
    args=(--span 0.1 --range 1=-5000:5000 --trigger 1,rising,0 --trigger-mode normal --position 25)
    name=scope-trigger
fi
height=820
if [ "$picture" = spectrum ]; then
    # The two tones, CH1's sine and CH2's triangle: CH3's square and CH4's
    # sawtooth at 2 and 1 Hz have too few periods for the figures.
    args=(--show 1,2)
    name=scope-frequency
    height=1000
fi
scaled() { echo $(($1 * percent / 100)); }
X_SCREEN="$(scaled 1200)x$(scaled $height)" start_x
# From the defaults and the options alone, whatever a run before kept.
export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d)
if [ "$picture" = spectrum ]; then
    mkdir -p "$XDG_CONFIG_HOME/tarvik"
    printf '[spectrum]\nview=both\nwindow=blackman-harris-7\naveraging=exponential\nframes=8\n' \
        >"$XDG_CONFIG_HOME/tarvik/tarvik-scope.conf"
fi
trap 'kill "$app" 2>/dev/null; stop_x; rm -rf "$XDG_CONFIG_HOME"' EXIT
QT_SCALE_FACTOR=$(awk -v p="$percent" 'BEGIN { print p / 100 }') \
    LD_LIBRARY_PATH="$build/device" "$build/scope/tarvik-scope" "${args[@]}" >/dev/null 2>&1 &
app=$!
win=$(xdotool search --sync --onlyvisible --name '^Tarvik scope$' | head -n1)
xdotool windowmove --sync "$win" 0 0
sleep 1
read -r x y w h < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
if [ "$picture" = trigger ]; then
    # The cursors on, from the keyboard (Alt+C).
    xdotool windowfocus --sync "$win" key alt+c
    xdotool mousemove --sync $((x + w / 3)) $((y + h - 20))
elif [ "$picture" = spectrum ]; then
    xdotool windowsize --sync "$win" "$(scaled 1180)" "$(scaled 960)"
    sleep 3
    read -r x y w h < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    # The pointer over the spectrum, near CH1's tone: its read-out below it.
    xdotool mousemove --sync $((x + w / 5)) $((y + h * 11 / 20))
else
    # CH2's gain to 2, from the keyboard: Tab from the span past Stop, the
    # trigger's mode and CH1's six controls to CH2's Show and Gain, then Down.
    xdotool windowfocus --sync "$win" key --delay 30 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Down
    xdotool mousemove --sync $((x + w / 3)) $((y + h / 3))
fi
sleep 2.5
[ "$percent" = 100 ] || name=$name-$percent
mkdir -p "$root/docs"
import -frame -window "$(xdotool getwindowfocus -f 2>/dev/null || echo "$win")" "$root/docs/$name.png" 2>/dev/null ||
    import -window "$win" "$root/docs/$name.png"
echo "saved docs/$name.png"
