#!/usr/bin/env bash
# tarvikd-read as a real process. On the recording double: a closed pipe and
# each stopping signal end the reading between samples, with StopDevice once
# and last. On the simulated library: the lines have the window's shape.
#   process.sh TARVIKD_READ DOUBLE_DIR
set -uo pipefail
reader=$1
double=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"
. "$here/double.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tsv_line='^(-?[0-9]+\t){6}$'
jsonl_line='^\{"time_lsb":-?[0-9]+,"time_msb":-?[0-9]+(,"ch[1-4]":-?[0-9]+){4}\}$'

use_double "$tmp/calls"

whole_lines() { # FILE: every line a tsv sample, the last one ended
    [ -s "$1" ] && [ -z "$(tail -c1 "$1")" ] && ! grep -qvP "$tsv_line" "$1"
}

no_temporary() { # beside -o FILE
    ! compgen -G "$tmp/file.*" >/dev/null
}

wait_for_reads() { # until the double has been read a few times, or 10 s
    for _ in $(seq 200); do
        [ "$(grep -c ReadData "$log")" -ge 5 ] && return 0
        sleep 0.05
    done
    return 1
}

check "the program runs" same "tarvikd-read" "$("$reader" --version | cut -d' ' -f1)"

# A closed pipe: the reader's end of the output goes away.
#   name; lines head keeps; their shape; arguments
while IFS=';' read -r name lines shape args; do
    : >"$log"
    # shellcheck disable=SC2086 # the arguments are this table's own words
    "$reader" $args 2>"$tmp/err" | head -n "$lines" >"$tmp/out"
    status=${PIPESTATUS[0]}
    check "$name: exit status 0" same 0 "$status"
    check "$name: nothing on standard error" same "" "$(cat "$tmp/err")"
    check "$name: head got $lines whole lines" same "$lines" "$(grep -cP "${!shape}" "$tmp/out")"
    check "$name: StopDevice once, last" stopped_once
    [ "$name" = "continuous | head -3" ] && cp "$log" "$tmp/head3"
done <<'TABLE'
continuous | head -3;3;tsv_line;-c
counted, buffered | head -1;1;tsv_line;-n 100000000
jsonl, continuous | head -2;2;jsonl_line;-c -f jsonl
TABLE
echo "# tarvikd-read -c | head -3 called: $(uniq -c "$tmp/head3" | awk '{printf "%s%s", sep, ($1 > 1 ? $2 " x" $1 : $2); sep = ", "}')"

# Signals, between samples.
#   name; signal; exit status; arguments (output to $tmp/out)
while IFS=';' read -r name signal want args; do
    rm -f "$tmp/out" "$tmp/file"*
    : >"$log"
    # shellcheck disable=SC2086
    "$reader" $args >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    wait_for_reads
    kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    out=$tmp/out
    [[ $args == *-o* ]] && out=$tmp/file
    check "$name: exit status $want" same "$want" "$status"
    check "$name: nothing on standard error" same "" "$(cat "$tmp/err")"
    check "$name: StopDevice once, last" stopped_once
    check "$name: the samples read, in whole lines" whole_lines "$out"
    check "$name: no temporary file left" no_temporary
done <<TABLE
Ctrl+C on a continuous run;INT;0;-c
SIGTERM on a continuous run;TERM;0;-c
a closed terminal on a continuous run;HUP;0;-c
Ctrl+C on a counted run;INT;130;-n 100000000
SIGTERM on a counted run to a file;TERM;143;-n 100000000 -o $tmp/file
TABLE

# Once on the simulated library: the window's lines, time stamps from 0.
unset LD_LIBRARY_PATH TARVIK_DOUBLE_LOG TARVIKD_SIM_PACE
"$reader" >"$tmp/sim" 2>"$tmp/err"
check "simulated device: exit status 0" same 0 "$?"
check "simulated device: nothing on standard error" same "" "$(cat "$tmp/err")"
check "simulated device: 20 lines of six signed decimals, each with a TAB" \
    same 20 "$(grep -cP "$tsv_line" "$tmp/sim")"
check "simulated device: time stamps 0 to 19" \
    same "$(seq 0 19 | tr '\n' ' ')" "$(cut -f1 "$tmp/sim" | tr '\n' ' ')"
"$reader" -g 1=10 --led on -f csv -n 3 >"$tmp/sim.csv"
check "simulated device: csv, a header and three rows" \
    grep -qzP '^time_lsb,time_msb,ch1,ch2,ch3,ch4\n(-?[0-9]+(,-?[0-9]+){5}\n){3}$' "$tmp/sim.csv"

# At the device's own pace: Ctrl+C after about 2 s leaves about 2,000
# samples, one a millisecond, with no gap in their time stamps. The count is
# bounded by the time the reader ran, whatever the machine's load.
began=$EPOCHREALTIME
"$reader" -c >"$tmp/paced" 2>"$tmp/err" &
pid=$!
sleep 2
kill -INT "$pid"
wait "$pid"
status=$?
ran_ms=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
lines=$(grep -cP "$tsv_line" "$tmp/paced")
echo "# paced: $lines samples in the reader's $ran_ms ms"
check "paced, Ctrl+C after 2 s: exit status 0" same 0 "$status"
check "paced, Ctrl+C after 2 s: nothing on standard error" same "" "$(cat "$tmp/err")"
check "paced, Ctrl+C after 2 s: whole lines" whole_lines "$tmp/paced"
check "paced, Ctrl+C after 2 s: at least 1,000 samples and no more than 1 a ms" \
    test "$lines" -ge 1000 -a "$lines" -le "$((ran_ms + 1))"
check "paced, Ctrl+C after 2 s: time stamps 0, 1, 2, ... with no gap" \
    same "$(seq 0 $((lines - 1)) | md5sum)" "$(cut -f1 "$tmp/paced" | md5sum)"
summary
