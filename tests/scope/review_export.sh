#!/usr/bin/env bash
# tarvik-scope --export on recordings, as a script or a lab's report runs it:
# with no display, a picture or the data of the view; a bad file refused
# with its message, status 1 and nothing written; a usage error status 2.
#   review_export.sh TARVIK_SCOPE TARVIKD_READ RECORDING_CSV LIBRARY_DIR
set -uo pipefail
scope=$1
reader=$2
recording_csv=$3
export LD_LIBRARY_PATH=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"

missing=()
for tool in python3 identify xmllint sigrok-cli script; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - not installed: ${missing[*]}"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
# No display: --export needs none.
unset DISPLAY WAYLAND_DISPLAY

TARVIKD_SIM_PACE=0 "$reader" -n 5000 -f sr -o "$tmp/ours.sr" ||
    echo "not ok - tarvikd-read made no recording"
sigrok-cli -d demo:analog_channels=2:logic_channels=8 --config samplerate=1k --samples 3000 \
    -o "$tmp/demo.sr" 2>/dev/null || echo "not ok - sigrok-cli made no demo recording"

# The pictures and the data, each a one-line run.
"$scope" --export "$tmp/whole.png" "$tmp/ours.sr" 2>"$tmp/err"
check "PNG of the whole recording: status 0, nothing said" same "0 " "$? $(cat "$tmp/err")"
check "the PNG reads as one" same "PNG" "$(identify -format %m "$tmp/whole.png" 2>&1)"
"$scope" --export "$tmp/part.svg" --from 1 --span 0.5 --show 1,3 "$tmp/ours.sr"
check "SVG of a part: status 0" same "0" "$?"
xmllint --noout "$tmp/part.svg" 2>"$tmp/err"
check "the SVG is well-formed XML" same "0 " "$? $(cat "$tmp/err")"
"$scope" --export "$tmp/demo.png" --trigger 1,rising,0 --span 0.1 "$tmp/demo.sr"
check "the demo driver's recording, triggered: status 0" same "0" "$?"
"$scope" --export "$tmp/span.csv" --span 1e308 "$tmp/ours.sr" 2>"$tmp/err"
check "--span past the recording: the whole of it, status 0" same "0 5001" \
    "$? $(wc -l <"$tmp/span.csv")"

# The data: what the file holds, from the recording's own first sample.
"$scope" --export "$tmp/all.csv" "$tmp/ours.sr"
"$recording_csv" "$tmp/expected.csv" "$tmp/ours.sr" 0 5000 0 1 2 3
check "CSV of the whole: every sample as the file holds it" same "" \
    "$(cmp "$tmp/all.csv" "$tmp/expected.csv" 2>&1)"
"$scope" --export "$tmp/from.csv" --from 1 --span 0.25 --show 2,4 "$tmp/ours.sr"
check "CSV with --from 1: its header names the shown channels" same "time,CH2,CH4" \
    "$(head -n1 "$tmp/from.csv")"
check "CSV with --from 1: starts at 1.000" same "1.000" "$(sed -n 2p "$tmp/from.csv" | cut -d, -f1)"
check "CSV with --span 0.25: 250 samples" same "251" "$(wc -l <"$tmp/from.csv")"
"$scope" --export "$tmp/demo.csv" "$tmp/demo.sr"
"$recording_csv" "$tmp/demo-expected.csv" "$tmp/demo.sr" 0 3000 0 1
check "CSV of the demo driver's volts, as the file holds them" same "" \
    "$(cmp "$tmp/demo.csv" "$tmp/demo-expected.csv" 2>&1)"

# How far the reading and writing are: on standard error when it is a
# terminal (script gives it one), and nothing when it is not.
"$scope" --export "$tmp/quiet.csv" "$tmp/ours.sr" 2>"$tmp/err"
check "CSV, standard error not a terminal: status 0, nothing said" same "0 " "$? $(cat "$tmp/err")"
script -qec "$(printf '%q ' "$scope" --export "$tmp/told.csv" "$tmp/ours.sr") 2>&1 >/dev/null" \
    /dev/null </dev/null | tr '\r' '\n' >"$tmp/told"
check "on a terminal: the open's progress" same "1" \
    "$(grep -c -F "tarvik-scope: Opening ours.sr 100%" "$tmp/told")"
check "on a terminal: the export's progress" same "1" \
    "$(grep -c -F "tarvik-scope: Exporting to told.csv 100%" "$tmp/told")"
check "on a terminal: the data as written elsewhere" same "" \
    "$(cmp "$tmp/told.csv" "$tmp/all.csv" 2>&1)"

# Bad files: each refused with its message, status 1, no OUT.
python3 - "$tmp" <<'EOF'
import sys, zipfile, struct, zlib
d = sys.argv[1]
meta = "[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate={rate}\n{channels}"
four = "total analog=2\nanalog1=CH1\nanalog2=CH2\n"
def archive(name, members):
    with zipfile.ZipFile(f"{d}/{name}", "w") as z:
        for member, data in members:
            z.writestr(member, data)
floats = lambda n: struct.pack(f"<{n}f", *range(n))
archive("no-metadata.sr", [("version", "2")])
archive("no-analog.sr", [("version", "2"), ("metadata", meta.format(
    rate="1 kHz", channels="total probes=1\nprobe1=D0\nunitsize=1\n")), ("logic-1-1", b"\0" * 8)])
archive("rate-0.sr", [("version", "2"), ("metadata", meta.format(rate="0", channels=four)),
                      ("analog-1-1-1", floats(4)), ("analog-1-2-1", floats(4))])
archive("unequal.sr", [("version", "2"), ("metadata", meta.format(rate="1 kHz", channels=four)),
                       ("analog-1-1-1", floats(4)), ("analog-1-2-1", floats(3))])
# Chunks whose zip64 sizes sum past 2^64, written byte by byte: zipfile
# writes only true sizes.
def declared(name, members):  # (name, data, method, declared size)
    body, directory = b"", b""
    for member, data, method, size in members:
        crc, large = zlib.crc32(data) if method == 0 else 0, size >= 0xFFFFFFFF
        small = 0xFFFFFFFF if large else size
        offset = len(body)
        body += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, method, 0, crc, len(data), small,
                            len(member), 0) + member + data
        directory += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 45, 45, 0, method, 0, crc,
                                 len(data), small, len(member), 12 if large else 0, 0, 0, 0, 0,
                                 offset) + member
        if large:
            directory += struct.pack("<HHQ", 1, 8, size)
    n = len(members)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(directory), len(body), 0)
    open(f"{d}/{name}", "wb").write(body + directory + end)
one = meta.format(rate="1 kHz", channels="total analog=1\nanalog1=CH1\n").encode()
declared("wraps.sr", [(b"version", b"2", 0, 1), (b"metadata", one, 0, len(one))] +
         [(f"analog-1-1-{n}".encode(), b"\3\0", 8, 2**64 - 4) for n in range(1, 6)])
whole = open(f"{d}/ours.sr", "rb").read()
open(f"{d}/cut.sr", "wb").write(whole[: len(whole) // 2])
open(f"{d}/empty.sr", "wb").close()
open(f"{d}/text.sr", "w").write("not a recording\n")
EOF
refused() { # NAME FILE MESSAGE
    "$scope" --export "$tmp/bad.png" "$2" 2>"$tmp/err"
    local status=$?
    check "$1: status 1" same "1" "$status"
    check "$1: the message names the file and what is wrong" same "1" \
        "$(grep -F "tarvik-scope: $2: " "$tmp/err" | grep -c -F "$3")"
    check "$1: nothing written" same "no" "$([ -e "$tmp/bad.png" ] && echo yes || echo no)"
}
refused missing "$tmp/none.sr" "No such file"
refused empty "$tmp/empty.sr" "empty"
refused "not a zip" "$tmp/text.sr" "not a zip archive"
refused "no metadata" "$tmp/no-metadata.sr" "no \"metadata\""
refused "no analog channel" "$tmp/no-analog.sr" "no analog channel"
refused "a sample rate of 0" "$tmp/rate-0.sr" "0 Hz"
refused "members of unequal length" "$tmp/unequal.sr" "unequal length"
refused "cut short" "$tmp/cut.sr" "cut short"
refused "chunks whose zip64 sizes sum past 2^64" "$tmp/wraps.sr" \
    "CH1 declares 4611686018427387903 samples, more than the archive can hold"

# Usage: status 2.
"$scope" --export "$tmp/x.txt" "$tmp/ours.sr" 2>/dev/null
check "--export to another kind of file: status 2" same "2" "$?"
"$scope" --export "$tmp/x.png" 2>/dev/null
check "--export without a recording: status 2" same "2" "$?"
"$scope" --export "$tmp/x.png" --spann 1 "$tmp/ours.sr" 2>"$tmp/err"
check "a mistyped option: status 2, named" same "2 1" "$? $(grep -c "unknown option '--spann'" "$tmp/err")"
"$scope" --export "$tmp/x.png" --from 60 "$tmp/ours.sr" 2>"$tmp/err"
check "--from past the end: status 1, said" same "1 1" "$? $(grep -c "only 5.00 s long" "$tmp/err")"

summary
