#!/usr/bin/env bash
# tarvikd-read with the library in its host, on the recording double: every
# way the library can end its process, in every call; a library printing
# to standard output; a host that scribbles on the ring (SCRIBBLING_HOST);
# the tool killed. After each: the message names the call and the way, once;
# FILE holds every sample the host delivered; the status is 3; no host is
# left.
#   host.sh TARVIKD_READ DOUBLE_DIR SCRIBBLING_HOST
set -uo pipefail
reader=$1
double=$2
scribbler=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"
. "$here/double.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkfifo "$tmp/quiet"
exec {quiet}<>"$tmp/quiet"
pause() { read -r -t "$1" -u "$quiet" || true; }

# The double's k-th read as a tsv line (recording::DefaultValue).
awk 'BEGIN { for (k = 1; k <= 5000; k++) { for (e = 0; e < 6; e++)
    printf "%d\t", (e % 2 ? -1 : 1) * (k * 100 + e); print "" } }' >"$tmp/double.tsv"

grouped() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; } # 12,345

# The host of tarvikd-read PID: its argument is its parent's pid.
host_of() { pgrep -f "tarvikd-host $1\$"; }
no_host() { # PID: none left, within a second
    for _ in $(seq 100); do
        [ -z "$(pgrep -f "tarvikd-host $1\$")" ] && return 0
        pause 0.01
    done
    echo "  left: $(pgrep -af "tarvikd-host $1\$")"
    return 1
}
# FILE holds exactly the first N of the double's samples.
holds() { # FILE N
    same "$2" "$(wc -l <"$1")" && cmp -s "$1" <(head -n "$2" "$tmp/double.tsv")
}

use_double "$tmp/calls"
# how it ends; the faults; the message; samples delivered (reads logged less
# those that did not return)
while IFS=';' read -r name faults said; do
    : >"$log"
    rm -f "$tmp/out" "$tmp/out.part"
    TARVIK_DOUBLE_FAULTS=$faults "$reader" -n 3000 -g 2=5 --led on -o "$tmp/out" 2>"$tmp/err" &
    pid=$!
    wait "$pid"
    status=$?
    reads=$(grep -c ReadData "$log")
    delivered=$reads
    # A read that did not return delivered nothing.
    case $faults in ReadData:*) delivered=$((reads - 1)) ;; esac
    [ "$delivered" -gt 0 ] && said="$said after $(grouped "$delivered") samples"
    check "$name: status 3" same 3 "$status"
    check "$name: said once, naming the call and the way" same "tarvikd-read: $said" "$(cat "$tmp/err")"
    if [ "$(head -n1 "$log")" = StartDevice ] && [ "$faults" != 'StartDevice:1:exit(3)' ]; then
        check "$name: FILE holds the $delivered samples delivered" holds "$tmp/out" "$delivered"
    else
        check "$name: no FILE, the device never started" test ! -e "$tmp/out"
    fi
    check "$name: nothing beside FILE" test ! -e "$tmp/out.part"
    check "$name: no host left" no_host "$pid"
done <<'TABLE'
ReadData crashes;ReadData:2000:SIGSEGV;ReadData: the library crashed (SIGSEGV)
ReadData aborts;ReadData:700:abort;ReadData: the library aborted (SIGABRT)
ReadData calls exit(4);ReadData:300:exit(4);ReadData: the library called exit(4)
ReadData calls _exit(0);ReadData:1:_exit(0);ReadData: the library called exit(0)
ReadData writes past its buffer;ReadData:100:overrun;ReadData: the library crashed (SIGSEGV)
StartDevice calls exit(3);StartDevice:1:exit(3);StartDevice: the library called exit(3)
SetGain crashes;SetGain:1:SIGSEGV;SetGain: the library crashed (SIGSEGV)
LEDon aborts;LEDon:1:abort;LEDon: the library aborted (SIGABRT)
StopDevice calls exit(2);StopDevice:1:exit(2);StopDevice: the library called exit(2)
TABLE

# A library printing to standard output: the data stream is exactly the
# samples; the lines reach standard error under the library's name.
: >"$log"
TARVIK_DOUBLE_FAULTS='StartDevice:1:print;ReadData:3:print;ReadData:17:print' \
    "$reader" -n 20 -f tsv 2>"$tmp/err" | cat >"$tmp/out"
check "a library printing: the stream is the 20 samples alone" holds "$tmp/out" 20
check "a library printing: its lines on standard error, named" same \
    "$(printf 'libtarvikd.so.1: %s\n' 'StartDevice: call 1' 'ReadData: call 3' 'ReadData: call 17')" \
    "$(cat "$tmp/err")"

# A hung ReadData, then the second signal: the host ends with the tool.
: >"$log"
rm -f "$tmp/out"
TARVIK_DOUBLE_FAULTS=ReadData:50:hang "$reader" -c -o "$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 500); do [ "$(grep -c ReadData "$log")" -ge 50 ] && break; pause 0.01; done
kill -s INT "$pid"
pause 0.5
kill -s INT "$pid"
wait "$pid"
check "ReadData hangs, SIGINT twice: status 130" same 130 "$?"
check "ReadData hangs: FILE holds the 49 samples delivered" holds "$tmp/out" 49
check "ReadData hangs: no host left" no_host "$pid"

# kill -9 of the tool mid-reading: its host goes with it.
: >"$log"
rm -rf "$tmp/out" "$tmp/out.part"
TARVIK_DOUBLE_PACE=1000 "$reader" -c -o "$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 500); do [ "$(grep -c ReadData "$log")" -ge 100 ] && break; pause 0.01; done
check "kill -9 of the tool: a host was running" test -n "$(host_of "$pid")"
kill -s KILL "$pid"
wait "$pid" 2>/dev/null
check "kill -9 of the tool: no host left" no_host "$pid"
rm -rf "$tmp/out.part"

# A host that writes counts the ring cannot hold, or a reply that does not
# match the ring: reported, the host ended, status 3.
while IFS=';' read -r mode said; do
    rm -f "$tmp/out"
    TARVIK_HOST=$scribbler TARVIK_SCRIBBLE=$mode "$reader" -n 100 -o "$tmp/out" 2>"$tmp/err" &
    pid=$!
    wait "$pid"
    check "a scribbling host ($mode): status 3" same 3 "$?"
    check "a scribbling host ($mode): reported" grep -qx "tarvikd-read: ReadData: the library host broke its channel ($said): ended after 10 samples" "$tmp/err"
    check "a scribbling host ($mode): FILE holds its 10 samples" holds "$tmp/out" 10
    check "a scribbling host ($mode): no host left" no_host "$pid"
done <<'TABLE'
ahead;the ring says 70,000 samples written, where 10 were taken and it holds 16,384
behind;the ring says 3 samples written, where 10 were taken and it holds 16,384
reply;the reading ended at 100 samples, where the ring holds 10
malformed;a malformed reply
TABLE
summary
