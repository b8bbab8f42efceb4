#!/usr/bin/env bash
# WriteRecordingCsv beside sigrok-cli's reading of the same files: the
# demo driver's volts and tarvikd-read's counts, as numbers (sigrok-cli
# prints %g, six digits; ours are the floats exactly), times included.
#   csv_sigrok.sh RECORDING_CSV TARVIKD_READ
set -uo pipefail
csv=$1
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

# sigrok-cli -O csv:time=true's rows, the time in seconds. Its CSV output is
# right while each channel's samples come in one packet, one chunk here; it
# gives a sample's time as the end of its period, (n + 1) / rate, in the
# unit its header line names. Its lines of "A0: ... V DC" are left out.
sigrok_rows() { # FILE
    sigrok-cli -i "$1" -O csv:time=true 2>/dev/null | awk -F, '
        /^(nano|micro|milli)?seconds,/ {
            unit = 1e-9
            if ($1 == "seconds") unit = 1
            if ($1 == "milliseconds") unit = 1e-3
            if ($1 == "microseconds") unit = 1e-6
            next }
        unit && /^[-+0-9.e]+(,[-+0-9.e]+)*$/ { $1 = $1 * unit; print }' OFS=,
}

# sigrok-cli -O analog's values of CHANNELS, a row a sample, %.2f: right
# across any number of chunks (session_reader.sh).
analog_rows() { # FILE CHANNELS...
    local file=$1
    shift
    sigrok-cli -i "$file" -O analog 2>/dev/null | awk -v dir="$tmp" '
        { p = substr($3, 1, length($3) - 1)
          v = $2 * (p == "k" ? 1e3 : p == "M" ? 1e6 : p == "m" ? 1e-3 : 1)
          printf "%.2f\n", v > (dir "/ch-" substr($1, 1, length($1) - 1)) }'
    local files=()
    for channel in "$@"; do files+=("$tmp/ch-$channel"); done
    paste -d, "${files[@]}"
    rm -f "$tmp"/ch-*
}

# Ours against sigrok-cli's, row by row from row FROM of theirs: the time one
# period later, each value within %g's rounding; COUNT rows of each.
same_numbers() { # OURS THEIRS COUNT RATE FROM
    local ours=$1 theirs=$2 count=$3 rate=$4 from=${5:-1}
    [ "$(tail -n +2 "$ours" | wc -l)" -eq "$count" ] || {
        echo "  ours has $(tail -n +2 "$ours" | wc -l) rows, not $count"
        return 1
    }
    tail -n +"$from" "$theirs" | head -n "$count" | paste -d'|' <(tail -n +2 "$ours") - |
        awk -F'|' -v rate="$rate" -v count="$count" '
        function off(a, b) { d = a - b; if (d < 0) d = -d
                             m = b < 0 ? -b : b; return d > 5e-6 * (m > 1 ? m : 1) }
        { n = split($1, o, ","); split($2, t, ",")
          if (off(o[1] + 1 / rate, t[1])) { print "  row " NR ": time " o[1] ", theirs " t[1]; bad = 1; exit }
          for (i = 2; i <= n; i++) if (off(o[i], t[i])) {
              print "  row " NR ": " $1 " | " $2; bad = 1; exit } }
        END { if (!bad && NR != count) { print "  " NR " rows compared"; bad = 1 } exit bad }'
}

sigrok-cli -d demo:logic_channels=0:analog_channels=4 --samples 1000 --config samplerate=1M \
    -o "$tmp/demo.sr"
sigrok_rows "$tmp/demo.sr" >"$tmp/theirs"
"$csv" "$tmp/demo.csv" "$tmp/demo.sr" 0 1000 0 1 2 3
check "demo: the header names its channels" same "time,A0,A1,A2,A3" "$(head -n1 "$tmp/demo.csv")"
check "demo: the first row, in seconds at 1 MHz" same "0.000000,-10,0,0,0" "$(sed -n 2p "$tmp/demo.csv")"
check "demo: times and values of sigrok-cli -O csv" \
    same_numbers "$tmp/demo.csv" "$tmp/theirs" 1000 1000000
"$csv" "$tmp/part.csv" "$tmp/demo.sr" 100 900 1 3
check "demo, samples 100 to 899 of A1 and A3: sigrok-cli's rows 101 to 900" \
    same_numbers "$tmp/part.csv" <(cut -d, -f1,3,5 "$tmp/theirs") 800 1000000 101

# Many chunks of uneven sizes at 200 kHz: the values beside -O analog's, the
# times n / rate.
sigrok-cli -d demo:logic_channels=0:analog_channels=4 --samples 3000 -o "$tmp/many.sr"
chunks=$(unzip -Z1 "$tmp/many.sr" | grep -c '^analog-1-1-')
check "demo, many chunks: recorded, $chunks chunks a channel" test "$chunks" -gt 2
"$csv" "$tmp/many.csv" "$tmp/many.sr" 0 3000 0 1 2 3
analog_rows "$tmp/many.sr" A0 A1 A2 A3 >"$tmp/want"
tail -n +2 "$tmp/many.csv" | awk -F, '{ printf "%.2f,%.2f,%.2f,%.2f\n", $2, $3, $4, $5 }' >"$tmp/got"
check "demo, many chunks: 3000 rows of the values of sigrok-cli -O analog (%.2f)" \
    test "$(wc -l <"$tmp/want")" -eq 3000 -a "$(wc -l <"$tmp/got")" -eq 3000
check "demo, many chunks: the same values" cmp "$tmp/want" "$tmp/got"
check "demo, many chunks: times n / 200 kHz" \
    same "$(seq 0 2999 | awk '{ printf "%.6f\n", $1 / 200000 }')" "$(tail -n +2 "$tmp/many.csv" | cut -d, -f1)"

# tarvikd-read's, on the simulated library unpaced: counts, exactly.
TARVIKD_SIM_PACE=0 "$reader" -n 2000 --rate 250 -f sr -o "$tmp/ours.sr"
sigrok_rows "$tmp/ours.sr" >"$tmp/theirs"
"$csv" "$tmp/ours.csv" "$tmp/ours.sr" 0 2000 0 1 2 3
check "ours: the header" same "time,CH1,CH2,CH3,CH4" "$(head -n1 "$tmp/ours.csv")"
check "ours: the counts as integers, times at 250 Hz" \
    same "0.004" "$(sed -n 3p "$tmp/ours.csv" | cut -d, -f1)"
check "ours: times and counts of sigrok-cli -O csv" \
    same_numbers "$tmp/ours.csv" "$tmp/theirs" 2000 250
check "ours: every count an integer" \
    test -z "$(tail -n +2 "$tmp/ours.csv" | cut -d, -f2- | grep -E '[.e]')"
summary
