#!/usr/bin/env bash
# tarvik-scope on a virtual X display, driven with real input events: on the
# simulated library, four traces in their lanes and a recording of about two
# seconds that sigrok-cli opens, its values the simulated signals; on the
# recording double, a close that stops the device once, and a close while
# ReadData hangs that ends the program anyway.
#   scope.sh TARVIK_SCOPE TARVIKD_READ SIM_DIR DOUBLE_DIR
set -uo pipefail
scope=$1
reader=$2
sim=$3
double=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
. "$here/xsession.sh"
. "$here/drive.sh"

missing=()
for tool in Xvfb openbox xdotool import convert sigrok-cli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - not installed: ${missing[*]} (xvfb, openbox, xdotool, imagemagick, sigrok-cli)"
    exit 1
fi
work=$(mktemp -d)
trap 'stop_x; rm -rf "$work"' EXIT
# The settings each run keeps at its close, here, not the user's.
export XDG_CONFIG_HOME=$work/config
X_SCREEN=1280x800 start_x || exit 1

# The mean row of each channel's colour in the window, CH1 to CH4.
lane_rows() { # PNG
    convert "$1" txt:- | awk '
        /#F6D32D/ { s[1] += y($0); n[1]++ } /#57E389/ { s[2] += y($0); n[2]++ }
        /#62A0EA/ { s[3] += y($0); n[3]++ } /#FF7800/ { s[4] += y($0); n[4]++ }
        function y(l,  a) { split(l, a, "[,:]"); return a[2] }
        END { for (c = 1; c <= 4; c++) printf "%d:%d ", n[c], n[c] ? s[c] / n[c] : -1; print "" }'
}
in_lanes() { # "n:y ..." for CH1 to CH4: each drawn, each below the one before
    awk -v r="$1" 'BEGIN { k = split(r, a, " "); last = -1
        for (c = 1; c <= 4; c++) { split(a[c], p, ":"); if (p[1] < 200 || p[2] <= last) exit 1; last = p[2] } }' &&
        return 0
    echo "  pixels:row of each channel's colour: $1"
    return 1
}

# The simulated device, paced as the hardware.
APP=
LD_LIBRARY_PATH=$sim "$scope" >"$work/out" 2>"$work/err" &
APP=$!
if ! id=$(wait_window "Tarvik scope"); then
    echo "not ok - the window did not open"
    cat "$work/err"
    exit 1
fi
sleep 2
import -window "$id" "$work/shot.png"
rows=$(lane_rows "$work/shot.png")
check "after 2 s, four traces in their lanes, CH1 at the top" in_lanes "$rows"

# Record... (Alt+R), a file name typed into the dialog, two seconds, Stop
# recording (Alt+R again).
key "$id" alt+r
sleep 1
xdotool type --delay 20 "$work/run.sr"
xdotool key Return
sleep 2
key "$id" alt+r
sleep 0.5
check "the recording is in place once stopped" test -s "$work/run.sr"
show=$(sigrok-cli -i "$work/run.sr" --show 2>&1)
count=$(sed -n 's/^Analog sample count: //p' <<<"$show")
echo "  $count samples recorded"
check "sigrok-cli opens it: about 2,000 samples" test "${count:-0}" -ge 1500 -a "${count:-0}" -le 3000
# Its values are the simulated signals, which all repeat every 1,000
# samples (and the ramp never within them), sample after sample; a reader
# starved for over a second on a loaded machine loses samples, as the
# device does, so a jump is counted and shown, not judged.
sigrok-cli -i "$work/run.sr" -O csv 2>/dev/null | grep -E '^-?[0-9.]+(,-?[0-9.]+){3}$' |
    awk -F, '{ printf "%d\t%d\t%d\t%d\n", $1, $2, $3, $4 }' >"$work/recorded"
TARVIKD_SIM_PACE=0 LD_LIBRARY_PATH=$sim "$reader" -n 1000 -f tsv 2>/dev/null | cut -f3-6 >"$work/simulated"
follows() {
    awk -F'\t' 'NR == FNR { k[$0] = FNR; next }
        !($0 in k) { bad++; next }
        n++ && k[$0] != prev % 1000 + 1 { jumps++ }
        { prev = k[$0] }
        END { printf "  %d rows, %d not simulated, %d jumps\n", n + bad, bad, jumps
              exit !(n > 0 && bad == 0 && jumps * 100 <= n) }' "$work/simulated" "$work/recorded"
}
check "its values are the simulated signals, sample after sample" follows
key "$id" alt+F4
wait "$APP"
check "closed, it exits with status 0" same 0 "$?"
check "closed, it keeps the view's settings in \$XDG_CONFIG_HOME/tarvik/tarvik-scope.conf" \
    grep -qx 'span=5' "$work/config/tarvik/tarvik-scope.conf"

# The recording double: one StopDevice when the window closes.
: >"$work/log"
LD_LIBRARY_PATH=$double TARVIK_DOUBLE_LOG=$work/log "$scope" 2>"$work/err" &
APP=$!
id=$(wait_window "Tarvik scope")
sleep 1
key "$id" alt+F4
wait "$APP"
status=$?
check "on the double, closed with status 0" same 0 "$status"
check "StartDevice first, StopDevice last and once" \
    same "StartDevice 1 StopDevice 1" \
    "$(head -n1 "$work/log") $(grep -c '^StartDevice$' "$work/log") $(tail -n1 "$work/log") $(grep -c '^StopDevice$' "$work/log")"

# ReadData hangs for a minute: closing ends the program within seconds,
# saying which call did not return.
LD_LIBRARY_PATH=$double TARVIK_DOUBLE_DELAYS="ReadData:100:60000" "$scope" 2>"$work/err" &
APP=$!
id=$(wait_window "Tarvik scope")
sleep 2
key "$id" alt+F4
began=$SECONDS
wait "$APP"
status=$?
check "closed while ReadData hangs, it exits with status 1" same 1 "$status"
check "within seconds" test $((SECONDS - began)) -le 10
check "saying which call has not returned" grep -q "ReadData has not returned" "$work/err"
summary
