#!/usr/bin/env bash
# tarvikd-read's session files (-f sr) opened by sigrok-cli, with Debian's
# libsigrok behind it. On the simulated library: the channels and rate it
# shows, the values beside -f tsv's, and libsigrok's own writer giving the
# same file back. On the recording double: Ctrl+C and SIGTERM during a
# continuous run close a whole file, SIGKILL leaves the old one and the
# partial recording beside it (stopping.sh recovers it).
#   sigrok.sh TARVIKD_READ DOUBLE_DIR
set -uo pipefail
reader=$1
double=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"
. "$here/double.sh"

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

# sigrok-cli's description of a file of four channels.
shown() { # RATE COUNT
    printf 'Samplerate: %s\nChannels: 4\n' "$1"
    printf -- '- CH%s: analog\n' 1 2 3 4
    printf 'Analog sample count: %s\n' "$2"
}

# sigrok-cli -O analog prints "CH1: 1.23600 kV DC" a line, channel after
# channel; this makes them rows of four whole numbers, as cut -f3-6 of tsv.
# sigrok-cli 0.7.2 ends -O analog with a GLib assertion and status 1, on
# the files libsigrok itself writes too: its rows are judged, not its status.
analog_rows() { # FILE
    sigrok-cli -i "$1" -O analog 2>/dev/null | awk -v dir="$tmp" '
        { p = substr($3, 1, length($3) - 1)
          v = $2 * (p == "k" ? 1e3 : p == "M" ? 1e6 : p == "m" ? 1e-3 : 1)
          printf "%.0f\n", v > (dir "/ch" substr($1, 3, 1)) }'
    paste "$tmp/ch1" "$tmp/ch2" "$tmp/ch3" "$tmp/ch4"
    rm -f "$tmp"/ch[1-4]
}

# The rows of sigrok-cli -O csv, as tab-separated whole numbers.
csv_rows() { # FILE
    sigrok-cli -i "$1" -O csv 2>/dev/null | grep -E '^-?[0-9.]+(,-?[0-9.]+){3}$' | tr ',' '\t'
}

# Every entry of both archives, the same names with the same bytes.
same_entries() { # A B
    local names
    names=$(unzip -Z1 "$1" | sort)
    same "$names" "$(unzip -Z1 "$2" | sort)" || return 1
    for name in $names; do
        cmp -s <(unzip -p "$1" "$name") <(unzip -p "$2" "$name") || {
            echo "  $name differs"
            return 1
        }
    done
}

# On the simulated library, whose time stamps run on from 0; unpaced, since
# these runs compare values, and the longest holds over a million samples.
export TARVIKD_SIM_PACE=0
#   name; rate shown; count; --rate option; settings
while IFS=';' read -r name rate count rate_option settings; do
    rm -f "$tmp"/*.sr
    # shellcheck disable=SC2086 # the options are this table's own words
    "$reader" -n "$count" $rate_option $settings -f sr -o "$tmp/run.sr" 2>"$tmp/err"
    check "$name: exit status 0" same 0 "$?"
    check "$name: nothing on standard error" same "" "$(cat "$tmp/err")"
    check "$name: sigrok-cli shows four analog channels at $rate Hz" \
        same "$(shown "$rate" "$count")" "$(sigrok-cli -i "$tmp/run.sr" --show 2>&1)"
    # shellcheck disable=SC2086
    "$reader" -n "$count" $settings | cut -f3-6 >"$tmp/want"
    if [ "$count" -le 1048576 ]; then
        csv_rows "$tmp/run.sr" >"$tmp/got"
        check "$name: sigrok-cli -O csv, the values of -f tsv" cmp "$tmp/want" "$tmp/got"
    else
        # More than one chunk, so more than one packet, a channel: sigrok-cli
        # 0.7.2's CSV output then says "Expecting 1048576 analog samples, got
        # ..." and writes garbage. Its analog output reads them right.
        analog_rows "$tmp/run.sr" >"$tmp/got"
        check "$name: sigrok-cli -O analog, the values of -f tsv" cmp "$tmp/want" "$tmp/got"
    fi
    sigrok-cli -i "$tmp/run.sr" -o "$tmp/again.sr" 2>/dev/null
    check "$name: libsigrok's own writer gives the same file back" \
        same_entries "$tmp/run.sr" "$tmp/again.sr"
done <<'TABLE'
20 samples at the default rate;1000;20;;
3000 at 250 Hz, gains 10 and 2 (clipped);250;3000;--rate 250;-g 1=10 -g 4=2
100 at 44.1 kHz;44100;100;--rate=44100;
two chunks a channel, at 1 MHz;1000000;1100000;--rate 1000000;
TABLE
unset TARVIKD_SIM_PACE

# On the double, logging its calls.
use_double "$tmp/calls"

wait_for_reads() { # until the double has been read a few thousand times, or 10 s
    for _ in $(seq 200); do
        [ "$(grep -c ReadData "$log")" -ge 5000 ] && return 0
        sleep 0.05
    done
    return 1
}

only_the_file() { # nothing else in the directory: no temporary, no spool
    same "run.sr" "$(ls -A "$tmp/run")"
}

mkdir "$tmp/run"
for signal in INT TERM; do
    rm -f "$tmp/run/"*
    : >"$log"
    "$reader" -c -f sr -o "$tmp/run/run.sr" 2>"$tmp/err" &
    pid=$!
    wait_for_reads
    kill -s "$signal" "$pid"
    wait "$pid"
    check "SIG$signal on a continuous run: exit status 0" same 0 "$?"
    check "SIG$signal on a continuous run: StopDevice once, last" stopped_once
    # The double's time stamps step back at once.
    check "SIG$signal on a continuous run: on standard error the time stamps alone" \
        grep -qxE 'tarvikd-read: sample 1: time stamp [0-9]+ after [0-9]+, a step back; .*' "$tmp/err"
    reads=$(grep -c ReadData "$log")
    check "SIG$signal on a continuous run: sigrok-cli opens it, each sample read in it" \
        same "$(shown 1000 "$reads")" "$(sigrok-cli -i "$tmp/run/run.sr" --show 2>&1)"
    check "SIG$signal on a continuous run: the first values, the double's" \
        same "$(printf '102\t-103\t104\t-105\n202\t-203\t204\t-205')" \
        "$(analog_rows "$tmp/run/run.sr" | head -n2)"
    check "SIG$signal on a continuous run: no temporary file left" only_the_file
done

# SIGKILL: the archive is written when the run ends, so the old file stays,
# with the spools in their folder beside it.
rm -f "$tmp/run/"*
echo "an old run" >"$tmp/run/run.sr"
: >"$log"
"$reader" -c -f sr -o "$tmp/run/run.sr" 2>/dev/null &
pid=$!
wait_for_reads
kill -s KILL "$pid"
{ wait "$pid"; } 2>/dev/null # without the shell's "Killed"
check "SIGKILL on a continuous run: killed" same 137 "$?"
check "SIGKILL on a continuous run: the old file as it was" same "an old run" "$(cat "$tmp/run/run.sr")"
check "SIGKILL on a continuous run: the partial recording beside it, nothing else" \
    same "run.sr run.sr.part" "$(ls -A "$tmp/run" | tr '\n' ' ' | sed 's/ $//')"

# A pipe cannot take a zip archive: a usage error, the device untouched.
: >"$log"
"$reader" -c -f sr -o /dev/stdout 2>"$tmp/err" | cat >/dev/null
check "-f sr to a pipe: exit status 2" same 2 "${PIPESTATUS[0]}"
check "-f sr to a pipe: one line, and where to find help" same \
    "tarvikd-read: invalid output file '/dev/stdout' for format sr: not a regular file, and a zip archive cannot be written to a pipe or a device
Try 'tarvikd-read --help' for more information." "$(cat "$tmp/err")"
check "-f sr to a pipe: the device untouched" same "" "$(cat "$log")"
summary
