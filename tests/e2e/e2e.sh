#!/usr/bin/env bash
# The built program on a real X display with a window manager, the driver
# replaced by the recording double, driven by real input events and checked
# from outside: library calls, the text box's text, the window's place and
# size, the fault report, and closing through the window manager.
#   e2e.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/drive.sh"

trap stop_x EXIT
start_x || exit 1
work=$X_TMP

# Starts the program with the double and the given scripted faults.
launch() {
    : >"$work/calls.log"
    LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG="$work/calls.log" \
        TARVIK_DOUBLE_FAULTS="${1:-}" "$program" >"$work/app.log" 2>&1 &
    APP=$!
}

box_text() { # the fault report's text, selected and copied as a user can
    local ox oy
    read -r ox oy < <(client_origin "$1")
    xdotool mousemove --sync $((ox + 80)) $((oy + 18)) click --repeat 3 --delay 50 1
    key "$1" ctrl+a ctrl+c
    xclip -o -selection clipboard
}

expected_lines() { # expected_lines FIRST LAST: what the double's default samples show
    local call e v
    for call in $(seq "$1" "$2"); do
        for e in 0 1 2 3 4 5; do
            v=$((call * 100 + e))
            [ $((e % 2)) = 1 ] && v=$((-v))
            printf '%s\t' "$v"
        done
        printf '\n'
    done
}

calls() { tr '\n' ' ' <"$work/calls.log"; }
twenty_reads() { printf 'ReadData %.0s' $(seq "${1:-20}"); }

# Places in client coordinates, from the window's layout.
led_box=(14 164)         # CheckBox1, on the box
ch3_gain10=(142 117)     # RadioGroup3, item "10"

echo "# a normal session"
launch
form=$(wait_window Form1)
check "the window opens" test -n "$form"
frame=$(xprop -id "$form" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
read -r fl fr ft fb <<<"$frame"
read -r cx cy < <(client_origin "$form")
cw=$(xwininfo -id "$form" | awk '/Width:/ {print $2}')
ch=$(xwininfo -id "$form" | awk '/Height:/ {print $2}')
check "the outer frame is at (282, 158), 543 x 464" \
    same "282 158 543 464" "$((cx - fl)) $((cy - ft)) $((cw + fl + fr)) $((ch + ft + fb))"
check "starting sends StartDevice only" same "StartDevice " "$(calls)"
click "$form" "${read_data[@]}"
check "Read Data lists twenty samples" same "$(expected_lines 1 20)" "$(memo_text "$form")"
click "$form" "${read_data[@]}"
check "a second press replaces them" same "$(expected_lines 21 40)" "$(memo_text "$form")"
click "$form" "${ch3_gain10[@]}"
click "$form" "${ch3_gain10[@]}"
click "$form" "${led_box[@]}"
check "gain and LED calls, once each" \
    same "StartDevice $(twenty_reads 40)SetGain(3, 10) LEDon " "$(calls)"
key "$form" alt+F4
wait "$APP"
status=$?
check "closing through the window manager ends the program with status 0" same 0 "$status"
check "closing sends StopDevice last, and nothing else" \
    same "StartDevice $(twenty_reads 40)SetGain(3, 10) LEDon StopDevice " "$(calls)"

echo "# faults in ReadData and StopDevice"
launch "ReadData:3:ADC overrun;StopDevice:1:Device busy"
form=$(wait_window Form1)
click "$form" "${read_data[@]}"
box=$(wait_window Tarvik_demo)
check "a ReadData fault opens the fault report" test -n "$box"
check "the report shows the message with its full stop" same "ADC overrun." "$(box_text "$box")"
key "$box" Return
wait_gone "$box"
check "the two samples read before the fault stay" same "$(expected_lines 1 2)" "$(memo_text "$form")"
key "$form" alt+F4
box=$(wait_window Tarvik_demo)
check "a StopDevice fault is reported" same "Device busy." "$(box_text "$box")"
key "$box" Return
wait_gone "$box"
check "and the window stays open" kill -0 "$APP"
click "$form" "${read_data[@]}"
check "and still works" same "$(expected_lines 4 23)" "$(memo_text "$form")"
key "$form" alt+F4
wait "$APP"
status=$?
check "the next close stops the device again and ends the program" same 0 "$status"
check "calls" same "StartDevice $(twenty_reads 3)StopDevice $(twenty_reads 20)StopDevice " "$(calls)"

echo "# a fault in StartDevice"
launch "StartDevice:1:No device on the USB bus"
box=$(wait_window Tarvik_demo)
check "a start fault is reported before the window shows" \
    same "No device on the USB bus." "$(box_text "$box")"
key "$box" Return
form=$(wait_window Form1)
check "then the window shows" test -n "$form"
click "$form" "${read_data[@]}"
check "and reads" same "$(expected_lines 1 20)" "$(memo_text "$form")"
key "$form" alt+F4
wait "$APP"
check "and closes" same 0 "$?"

summary
