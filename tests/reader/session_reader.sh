#!/usr/bin/env bash
# SessionReader beside sigrok-cli, on the same files: recordings of
# libsigrok's demo driver (logic and analog channels, chunks of uneven
# sizes) and tarvikd-read's own. session_rows prints what the reader reads.
#   session_reader.sh SESSION_ROWS TARVIKD_READ
set -uo pipefail
rows=$1
reader=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"

missing=()
for tool in sigrok-cli unzip; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - not installed: ${missing[*]} (Debian packages of the same names)"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# sigrok-cli --show, less the logic data's lines, which the reader skips.
shown() { # FILE
    sigrok-cli -i "$1" --show 2>&1 | grep -v '^Logic '
}

# sigrok-cli -O csv's rows of values (%g), columns FIELDS; its CSV output is
# right only while every channel's data comes in one packet, one chunk here,
# and there are no logic channels.
csv_rows() { # FILE FIELDS
    sigrok-cli -i "$1" -O csv 2>/dev/null | grep -E '^[-+0-9.e]+(,[-+0-9.e]+)*$' | cut -d, -f"$2"
}

# sigrok-cli -O analog's values ("A0: -10.00 V DC" a line, channel after
# channel), a row a sample with the channels' columns comma-separated; with
# its SI prefix applied and SCALE given (%.2f for the demo's volts, %.0f for
# our counts, which it prints as "1.23600 kV"). It reads any number of
# chunks right, and ends with a GLib assertion on some files: its rows are
# judged, not its status.
analog_rows() { # FILE FORMAT CHANNELS...
    local file=$1 format=$2
    shift 2
    sigrok-cli -i "$file" -O analog 2>/dev/null | awk -v dir="$tmp" -v fmt="$format" '
        { p = substr($3, 1, length($3) - 1)
          v = $2 * (p == "k" ? 1e3 : p == "M" ? 1e6 : p == "m" ? 1e-3 : 1)
          printf fmt "\n", v > (dir "/ch-" substr($1, 1, length($1) - 1)) }'
    local files=()
    for channel in "$@"; do files+=("$tmp/ch-$channel"); done
    paste -d, "${files[@]}"
    rm -f "$tmp"/ch-*
}

# The comparison, and that it compared: count rows, not two empty lists.
same_rows() { # WANT GOT COUNT
    [ "$(wc -l <"$1")" -eq "$3" ] || {
        echo "  sigrok-cli gave $(wc -l <"$1") rows, not $3"
        return 1
    }
    cmp "$1" "$2"
}

# The demo driver's packets become the file's chunks: at 1 MHz a thousand
# samples are one packet, at 10 kHz a few thousand are many, of uneven
# sizes, logic chunks between them. sigrok-cli's CSV output, right on
# analog channels alone, loses the first two rows once logic ones come
# with them (its analog output has them): files with logic channels are
# judged by the analog output.
sigrok-cli -d demo:logic_channels=0:analog_channels=4 --samples 1000 --config samplerate=1M \
    -o "$tmp/analog.sr"
check "demo, analog alone: recorded in one chunk a channel" \
    same "analog-1-1-1 analog-1-2-1 analog-1-3-1 analog-1-4-1" \
    "$(unzip -Z1 "$tmp/analog.sr" | grep '^analog' | sort | tr '\n' ' ' | sed 's/ $//')"
check "demo, analog alone: rate, channels and count as sigrok-cli shows them" \
    same "$(shown "$tmp/analog.sr")" "$("$rows" show "$tmp/analog.sr")"
csv_rows "$tmp/analog.sr" 1-4 >"$tmp/want"
"$rows" %g 7 "$tmp/analog.sr" >"$tmp/got"
check "demo, analog alone: the values of sigrok-cli -O csv (%g)" \
    same_rows "$tmp/want" "$tmp/got" 1000

sigrok-cli -d demo:analog_channels=4 --samples 1000 --config samplerate=1M -o "$tmp/one.sr"
check "demo, one chunk: recorded, its analog channels numbered after the 8 logic ones" \
    same "analog-1-10-1 analog-1-11-1 analog-1-12-1 analog-1-9-1" \
    "$(unzip -Z1 "$tmp/one.sr" | grep '^analog' | sort | tr '\n' ' ' | sed 's/ $//')"
check "demo, one chunk: rate, channels and count as sigrok-cli shows them" \
    same "$(shown "$tmp/one.sr")" "$("$rows" show "$tmp/one.sr")"
analog_rows "$tmp/one.sr" %.2f A0 A1 A2 A3 >"$tmp/want"
"$rows" %.2f 7 "$tmp/one.sr" >"$tmp/got"
check "demo, one chunk: the values of sigrok-cli -O analog (%.2f)" \
    same_rows "$tmp/want" "$tmp/got" 1000

sigrok-cli -d demo:analog_channels=5 --samples 3000 --config samplerate=10k -o "$tmp/many.sr"
chunks=$(unzip -Z1 "$tmp/many.sr" | grep -c '^analog-1-9-')
check "demo, many chunks: recorded, $chunks chunks a channel" test "$chunks" -gt 2
check "demo, many chunks: rate, channels and count as sigrok-cli shows them" \
    same "$(shown "$tmp/many.sr")" "$("$rows" show "$tmp/many.sr")"
analog_rows "$tmp/many.sr" %.2f A0 A1 A2 A3 A4 >"$tmp/want"
"$rows" %.2f 256 "$tmp/many.sr" >"$tmp/got"
check "demo, many chunks: the values of sigrok-cli -O analog (%.2f)" \
    same_rows "$tmp/want" "$tmp/got" 3000

# tarvikd-read's, on the simulated library unpaced: one chunk, then two.
export TARVIKD_SIM_PACE=0
"$reader" -n 2000 --rate 250 -f sr -o "$tmp/ours.sr"
check "ours, one chunk: rate, channels and count as sigrok-cli shows them" \
    same "$(shown "$tmp/ours.sr")" "$("$rows" show "$tmp/ours.sr")"
csv_rows "$tmp/ours.sr" 1-4 >"$tmp/want"
"$rows" %g 300 "$tmp/ours.sr" >"$tmp/got"
check "ours, one chunk: the values of sigrok-cli -O csv (%g)" same_rows "$tmp/want" "$tmp/got" 2000

"$reader" -n 1100000 --rate 1000000 -f sr -o "$tmp/ours.sr"
check "ours, two chunks: rate, channels and count as sigrok-cli shows them" \
    same "$(shown "$tmp/ours.sr")" "$("$rows" show "$tmp/ours.sr")"
analog_rows "$tmp/ours.sr" %.0f CH1 CH2 CH3 CH4 >"$tmp/want"
"$rows" %.0f 65536 "$tmp/ours.sr" >"$tmp/got"
check "ours, two chunks: the values of sigrok-cli -O analog" \
    same_rows "$tmp/want" "$tmp/got" 1100000
summary
