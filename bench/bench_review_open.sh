#!/usr/bin/env bash
# A long recording opened for review: tarvikd-read -f sr writes SAMPLES
# samples (100 M by default: 4 channels x 4 B each, 1.6 GB) with the
# simulated library unpaced, into TMPDIR; review_open opens it as
# tarvik-scope does (Recording::Open: one pass into an overview), draws its
# whole length across 1000 columns, then zooms in (the detail ring loaded
# from the file); sigrok-cli -O null reads it beside that. Prints "name
# figure" lines for run_benchmarks.sh:
#   ReviewSamples, ReviewDecimation             the file, the overview's blocks
#   ReviewOpenSeconds, ReviewColumnsMs          review_open's own clock
#   ReviewDetailMs, ReviewDetailSamples         the zoomed view's detail
#   Review{Next,Previous}CrossingMs             the trigger's search from the middle
#   ReviewNoCrossing{Forward,Back}Ms            one that finds none, the whole file
#   ReviewSeconds, ReviewRssKiB                 review_open: wall time, peak RSS
#   ReviewSigrokNullSeconds, ReviewSigrokNullRssKiB   sigrok-cli -i FILE -O null
#   bench_review_open.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
samples=${SAMPLES:-100000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The file, its spools while it is written, and room to spare.
need=$((samples * 4 * 4 * 2 + (64 << 20)))
avail=$(df --output=avail -B1 "$tmp" | tail -n1)
if [ "$avail" -lt "$need" ]; then
    echo "bench_review_open.sh: $tmp has $((avail >> 20)) MiB free, $((need >> 20)) MiB needed for $samples samples; set TMPDIR" >&2
    exit 1
fi
for tool in sigrok-cli /usr/bin/time; do
    command -v "$tool" >/dev/null || {
        echo "bench_review_open.sh: $tool not installed" >&2
        exit 1
    }
done

TARVIKD_SIM_PACE=0 "$build/reader/tarvikd-read" -n "$samples" -f sr -o "$tmp/big.sr"

# Wall time in seconds and peak RSS in KiB of a command, from time -v; its
# output kept in $tmp/out, and a failure ends the benchmark.
measure() { # NAME COMMAND...
    local name=$1
    shift
    if ! /usr/bin/time -v -o "$tmp/time" "$@" >"$tmp/out" 2>"$tmp/err"; then
        echo "bench_review_open.sh: $* failed: $(head -c 300 "$tmp/err")" >&2
        exit 1
    fi
    awk -v name="$name" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0
                                   for (i = 1; i <= n; i++) s = s * 60 + t[i]
                                   printf "%sSeconds %.2f\n", name, s }
        /Maximum resident set size/ { printf "%sRssKiB %d\n", name, $NF }' "$tmp/time"
}

# The file just written is in the page cache for both.
measure Review "$build/bench/review_open" "$tmp/big.sr"
grep -q "^ReviewSamples $samples$" "$tmp/out" || {
    echo "bench_review_open.sh: review_open read $(head -n1 "$tmp/out")" >&2
    exit 1
}
grep -v 'At ' "$tmp/out"
measure ReviewSigrokNull sigrok-cli -i "$tmp/big.sr" -O null
