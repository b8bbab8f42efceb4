#!/usr/bin/env bash
# Runs every benchmark and prints one table. Needs a build (./build.sh test
# installs what the start-up benchmark needs: Xvfb).
#   bench/run_benchmarks.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
. "$here/../tests/e2e/xsession.sh"

# name -> real time in ns, from Google Benchmark's CSV output
gbench() {
    "$@" --benchmark_format=csv --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        awk -F, '$1 ~ /_median"?$/ { gsub(/"/, "", $1); sub(/_median$/, "", $1);
                 t = $3; u = $5; f = (u == "us") ? 1e3 : (u == "ms") ? 1e6 : 1; print $1, t * f }'
}

declare -A ns
while read -r name t; do ns[$name]=$t; done < <(
    gbench "$build/bench/bench_readsamples"
    gbench "$build/bench/bench_window"
)

start_x nowm >/dev/null
trap stop_x EXIT
declare -A ms kib
while IFS=, read -r program t k; do
    [ "$program" = program ] && continue
    ms[$(basename "$program")]=$t
    kib[$(basename "$program")]=$k
done < <("$build/bench/bench_startup" 21 "$build/ui/Tarvik_demo" "$build/bench/minimal_window" \
    "$build/bench/minimal_label_window" 2>/dev/null)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '| %-44s | %12s | %-36s | %12s | %5s | %-6s |\n' "$@"; }

row "measure" "figure" "beside" "its figure" "ratio" "target"
row "---" "---:" "---" "---:" "---:" "---"
row "Read Data action, memory sink (ns)" "${ns[BM_ReadSamples]%.*}" \
    "20 ReadData calls alone (ns)" "${ns[BM_TwentyReadDataCalls]%.*}" \
    "$(ratio "${ns[BM_ReadSamples]}" "${ns[BM_TwentyReadDataCalls]}")" "< 5 us"
row "Read Data press into Memo1 (us)" "$(ratio "${ns[BM_ReadDataPress]}" 1000)" \
    "one setPlainText of the lines (us)" "$(ratio "${ns[BM_FloorSetPlainText]}" 1000)" \
    "$(ratio "${ns[BM_ReadDataPress]}" "${ns[BM_FloorSetPlainText]}")" "<= 1.5"
row "  appended line by line, for reference (us)" \
    "$(ratio "${ns[BM_AppendLineByLine]}" 1000)" "one setPlainText (us)" \
    "$(ratio "${ns[BM_FloorSetPlainText]}" 1000)" \
    "$(ratio "${ns[BM_AppendLineByLine]}" "${ns[BM_FloorSetPlainText]}")" ""
row "Start-up, exec to window shown (ms)" "${ms[Tarvik_demo]}" \
    "empty Qt window (ms)" "${ms[minimal_window]}" \
    "$(ratio "${ms[Tarvik_demo]}" "${ms[minimal_window]}")" "<= 1.1"
row "" "" "Qt window with one label (ms)" "${ms[minimal_label_window]}" \
    "$(ratio "${ms[Tarvik_demo]}" "${ms[minimal_label_window]}")" ""
row "Resident memory once shown (KiB)" "${kib[Tarvik_demo]}" \
    "empty Qt window (KiB)" "${kib[minimal_window]}" \
    "$(ratio "${kib[Tarvik_demo]}" "${kib[minimal_window]}")" "<= 1.1"
row "" "" "Qt window with one label (KiB)" "${kib[minimal_label_window]}" \
    "$(ratio "${kib[Tarvik_demo]}" "${kib[minimal_label_window]}")" ""
