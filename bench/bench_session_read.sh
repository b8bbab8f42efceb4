#!/usr/bin/env bash
# A long recording read back: tarvikd-read -f sr writes SAMPLES samples
# (100 M by default: 4 channels x 4 B each, 1.6 GB) with the simulated
# library unpaced, into TMPDIR; session_summary reads it through
# SessionReader and summarises it, sigrok-cli -O null reads it beside that.
# Prints "name figure" lines for run_benchmarks.sh:
#   SessionSamples, SessionFileMiB           the file
#   SessionReadSeconds, SessionReadRssKiB    session_summary: wall time, peak RSS
#   SigrokNullSeconds, SigrokNullRssKiB      sigrok-cli -i FILE -O null: the same
#   bench_session_read.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
samples=${SAMPLES:-100000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The file, its spools while it is written, and room to spare.
need=$((samples * 4 * 4 * 2 + (64 << 20)))
avail=$(df --output=avail -B1 "$tmp" | tail -n1)
if [ "$avail" -lt "$need" ]; then
    echo "bench_session_read.sh: $tmp has $((avail >> 20)) MiB free, $((need >> 20)) MiB needed for $samples samples; set TMPDIR" >&2
    exit 1
fi
for tool in sigrok-cli /usr/bin/time; do
    command -v "$tool" >/dev/null || {
        echo "bench_session_read.sh: $tool not installed" >&2
        exit 1
    }
done

TARVIKD_SIM_PACE=0 "$build/reader/tarvikd-read" -n "$samples" -f sr -o "$tmp/big.sr"
echo "SessionSamples $samples"
echo "SessionFileMiB $(($(stat -c %s "$tmp/big.sr") >> 20))"

# Wall time in seconds and peak RSS in KiB of a command, from time -v; its
# output is dropped, and a failure ends the benchmark.
measure() { # NAME COMMAND...
    local name=$1
    shift
    if ! /usr/bin/time -v -o "$tmp/time" "$@" >"$tmp/out" 2>"$tmp/err"; then
        echo "bench_session_read.sh: $* failed: $(head -c 300 "$tmp/err")" >&2
        exit 1
    fi
    awk -v name="$name" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0
                                   for (i = 1; i <= n; i++) s = s * 60 + t[i]
                                   printf "%sSeconds %.2f\n", name, s }
        /Maximum resident set size/ { printf "%sRssKiB %d\n", name, $NF }' "$tmp/time"
}

# The file just written is in the page cache for both.
measure SessionRead "$build/bench/session_summary" "$tmp/big.sr"
grep -q "^$samples samples at 1000 Hz$" "$tmp/out" || {
    echo "bench_session_read.sh: session_summary read $(head -n1 "$tmp/out")" >&2
    exit 1
}
measure SigrokNull sigrok-cli -i "$tmp/big.sr" -O null
