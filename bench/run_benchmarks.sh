#!/usr/bin/env bash
# Runs every benchmark and prints one table. Needs a build (./build.sh test
# installs what the start-up benchmark needs: Xvfb).
#   [RUNS=16] [MINUTES=10] bench/run_benchmarks.sh [BUILD_DIR]
# MINUTES is how long tarvik-scope runs for its memory row (0 skips it);
# SAMPLES the length of the session files read back and opened for review
# (100 M, 1.6 GB in TMPDIR).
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

python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
declare -A ns
# The call-counting benchmarks run the simulated device unpaced (each sets
# TARVIKD_SIM_PACE=0 itself); bench_pace.py runs it at its real 1 kHz.
while read -r name t; do ns[$name]=$t; done < <(
    gbench "$build/bench/bench_readsamples"
    gbench "$build/bench/bench_window"
    gbench "$build/bench/bench_reader"
    gbench "$build/bench/bench_scope"
    # The spectrum's plans measured once, kept in ~/.cache/tarvik/fftw-wisdom.
    gbench "$build/bench/bench_fft"
    # The Python module with the interpreter it is built for; its stream's
    # memory figure comes in the same list.
    PYTHONPATH="$build/python" "$python" "$here/bench_python.py"
    "$python" "$here/bench_pace.py" "$build/reader/tarvikd-read" "$build/device"
    # tarvikd-read with the library in its host and in process, unpaced.
    bash "$here/bench_host.sh" "$build/reader/tarvikd-read" "$build/device"
    # tarvik-scope with the library in its host: start, gains, a restart.
    "$build/bench/scope_host" "$build/host/tarvikd-host" "$build/bench/gain_clock.so"
    # tarvik-scope running, paced; MINUTES (10) for its memory row.
    bash "$here/bench_scope_run.sh" "$build"
    # The same with the spectrum beside the time view, averaging on.
    bash "$here/bench_scope_fft_run.sh" "$build"
    # tarvik-scope's memory with an hour's history, filled unpaced.
    "$build/bench/scope_history_rss"
    # A long session file read back, beside sigrok-cli; written unpaced.
    bash "$here/bench_session_read.sh" "$build"
    # The same length opened for review and drawn whole, beside sigrok-cli.
    bash "$here/bench_review_open.sh" "$build"
)

# Start-up with a window manager, as users have one: to the first frame with
# the "CH1" heading's text on screen, beside a plain port and the one-label
# floor, which both draw a heading in the same box.
start_x >/dev/null
trap stop_x EXIT
heading=344,28,21,13
declare -A ms kib
while IFS=, read -r program t k; do
    [ "$program" = program ] && continue
    ms[$(basename "$program")]=$t
    kib[$(basename "$program")]=$k
done < <("$build/bench/bench_startup" "${RUNS:-16}" "$build/ui/Tarvik_demo@$heading" \
    "$build/bench/plain_port@$heading" "$build/bench/minimal_label_window@$heading")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# samples per second, from the real time of a million
rate() { awk -v t="$1" 'BEGIN { printf "%.0f", 1e15 / t }'; }
row() { printf '| %-44s | %12s | %-36s | %12s | %5s | %-6s |\n' "$@"; }

row "measure" "figure" "beside" "its figure" "ratio" "target"
row "---" "---:" "---" "---:" "---:" "---"
echo "Unpaced: every row that compares with bare ReadData calls, both sides (TARVIKD_SIM_PACE=0)."
echo "Paced (1 kHz, the default): the tarvikd-read -c and tarvik-scope rows at the end."
echo "The session files read back and opened for review were written unpaced; reading them involves no device."
echo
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
row "Start-up, exec to first text on screen (ms)" "${ms[Tarvik_demo]}" \
    "plain Qt port of the window (ms)" "${ms[plain_port]}" \
    "$(ratio "${ms[Tarvik_demo]}" "${ms[plain_port]}")" "<= 1.05"
row "" "" "Qt window with one label (ms)" "${ms[minimal_label_window]}" \
    "$(ratio "${ms[Tarvik_demo]}" "${ms[minimal_label_window]}")" "<= 1.1"
row "Resident memory 1 s after start (KiB)" "${kib[Tarvik_demo]}" \
    "plain Qt port of the window (KiB)" "${kib[plain_port]}" \
    "$(ratio "${kib[Tarvik_demo]}" "${kib[plain_port]}")" "<= 1"
row "" "" "Qt window with one label (KiB)" "${kib[minimal_label_window]}" \
    "$(ratio "${kib[Tarvik_demo]}" "${kib[minimal_label_window]}")" "<= 1.05"
for format in tsv csv jsonl; do
    target=
    [ "$format" = tsv ] && target=">= 0.5"
    row "tarvikd-read $format to /dev/null (samples/s)" "$(rate "${ns[BM_Reader/$format]}")" \
        "bare ReadData calls (samples/s)" "$(rate "${ns[BM_BareReadData]}")" \
        "$(ratio "${ns[BM_BareReadData]}" "${ns[BM_Reader/$format]}")" "$target"
done
# Both to a file in TMPDIR, written as they go beside it (FILE.part) and put
# in place whole, fsync included.
row "tarvikd-read -n 1M -f sr -o FILE, host (ms)" "${ns[HostUnpacedSrMs]}" \
    "the library in process (ms)" "${ns[InProcessUnpacedSrMs]}" \
    "$(ratio "${ns[InProcessUnpacedSrMs]}" "${ns[HostUnpacedSrMs]}")" ">= 0.9"
row "tarvikd-read sr to a file (samples/s)" "$(rate "${ns[BM_ReaderToFile/sr]}")" \
    "tarvikd-read csv to a file (samples/s)" "$(rate "${ns[BM_ReaderToFile/csv]}")" \
    "$(ratio "${ns[BM_ReaderToFile/csv]}" "${ns[BM_ReaderToFile/sr]}")" ">= 1"
row "" "" "bare ReadData calls (samples/s)" "$(rate "${ns[BM_BareReadData]}")" \
    "$(ratio "${ns[BM_BareReadData]}" "${ns[BM_ReaderToFile/sr]}")" ""
row "Python read(1_000_000) (samples/s)" "$(rate "${ns[PythonRead1M]}")" \
    "bare ReadData calls (samples/s)" "$(rate "${ns[BM_BareReadData]}")" \
    "$(ratio "${ns[BM_BareReadData]}" "${ns[PythonRead1M]}")" ">= 0.8"
row "Python stream(4096), 10 M samples: RSS growth (KiB)" "${ns[StreamGrowthKiB]}" "" "" "" "flat"
row "Paced: tarvikd-read -c -f tsv, 10 s, CPU (% of a core)" "${ns[PacedCpuPercent]}" \
    "the library in process (%)" "${ns[PacedInProcessCpuPercent]}" "" "<= 2"
row "Paced: -c -f csv -o FILE, 10 s, CPU (% of a core)" "${ns[PacedCsvFileCpuPercent]}" "" "" "" "<= 2"
row "Paced: -c -f sr -o FILE, 10 s, CPU (% of a core)" "${ns[PacedSrFileCpuPercent]}" "" "" "" "<= 2"
row "Paced: samples delivered in 10 s" "${ns[PacedSamples]}" "time-stamp gaps" "${ns[PacedGaps]}" "" \
    "10,000 +- 1 %, no gap"
row "tarvik-scope repaint, 4 x 60 s at 1 kHz (ms)" "$(ratio "${ns[BM_ScopeRepaint60s]}" 1e6)" \
    "the empty plot (ms)" "$(ratio "${ns[BM_ScopeRepaintEmpty]}" 1e6)" \
    "$(ratio "${ns[BM_ScopeRepaint60s]}" "${ns[BM_ScopeRepaintEmpty]}")" "<= 1 ms"
row "tarvik-scope repaint, 4 x 60 s at 100 kHz, 24 M samples (ms)" \
    "$(ratio "${ns[BM_ScopeRepaint60s100kHz]}" 1e6)" "4 x 60 s at 1 kHz (ms)" \
    "$(ratio "${ns[BM_ScopeRepaint60s]}" 1e6)" \
    "$(ratio "${ns[BM_ScopeRepaint60s100kHz]}" "${ns[BM_ScopeRepaint60s]}")" "<= 2 ms"
row "  4 x 5 s, a running frame, for reference (ms)" "$(ratio "${ns[BM_ScopeRepaint5s]}" 1e6)" \
    "" "" "" ""
# Computing only, no device: the ring filled directly.
row "tarvik-scope envelope, 4 x 60 s at 100 kHz (us)" "$(ratio "${ns[BM_ScopeEnvelope60s100kHz]}" 1e3)" \
    "the same at 1 kHz (us)" "$(ratio "${ns[BM_ScopeEnvelope60s1kHz]}" 1e3)" \
    "$(ratio "${ns[BM_ScopeEnvelope60s100kHz]}" "${ns[BM_ScopeEnvelope60s1kHz]}")" "<< 2 ms"
row "tarvik-scope measurements, 60 s at 100 kHz (us)" \
    "$(ratio "${ns[BM_ScopeMeasure60s100kHz]}" 1e3)" "" "" "" ""
row "tarvik-scope trigger search (ns per sample)" "$(ratio "${ns[BM_ScopeTriggerSearch]}" 1000)" \
    "" "" "" "<= 1000"
# FFTW in double precision, the plans measured and kept (wisdom).
row "Spectrum: one 1 Mi-point real FFT (ms)" "$(ratio "${ns[BM_RealFft1Mi/real_time]}" 1e6)" \
    "" "" "" "<= 10 ms"
row "Spectrum of an hour at 1 kHz, Welch, 64 Ki points (ms)" \
    "$(ratio "${ns[BM_SpectrumHour/real_time]}" 1e6)" "" "" "" "<= 500 ms"
row "  a live frame, 4 x 5 s, peaks, floor, converter (ms)" \
    "$(ratio "${ns[BM_SpectrumLiveFrame/real_time]}" 1e6)" "" "" "" ""
row "  converter figures of 1 Mi samples (ms)" \
    "$(ratio "${ns[BM_Converter1Mi/real_time]}" 1e6)" "" "" "" ""
row "Paced: tarvik-scope, 10 s, 5 s span, CPU (% of a core)" "${ns[ScopeCpuPercent]}" \
    "the library in process (%)" "${ns[ScopeInProcessCpuPercent]}" "" "<= 3, host <= +0.5"
row "tarvik-scope, the library in its host: first samples (ms)" "${ns[ScopeFirstSamplesMsHost]}" \
    "in process (ms)" "${ns[ScopeFirstSamplesMsInProcess]}" "" "<= +20 ms"
row "tarvik-scope, a gain's box to the host's SetGain, p50 (ms)" "${ns[ScopeGainP50Ms]}" \
    "p99 (ms)" "${ns[ScopeGainP99Ms]}" "" "p99 < 20 ms"
row "tarvik-scope, Run after a crash to samples (ms)" "${ns[ScopeReadAgainMs]}" "" "" "" "<= 500"
row "Paced: tarvik-scope triggered, Normal, 0.1 s span, CPU (%)" "${ns[ScopeNormalCpuPercent]}" \
    "" "" "" "<= 3"
row "Session file of ${ns[SessionSamples]} samples, read, summed (s)" "${ns[SessionReadSeconds]}" \
    "sigrok-cli -O null on it (s)" "${ns[SigrokNullSeconds]}" \
    "$(ratio "${ns[SigrokNullSeconds]}" "${ns[SessionReadSeconds]}")" ""
row "  its peak resident memory (KiB)" "${ns[SessionReadRssKiB]}" \
    "sigrok-cli's (KiB)" "${ns[SigrokNullRssKiB]}" \
    "$(ratio "${ns[SessionReadRssKiB]}" "${ns[SigrokNullRssKiB]}")" "< 32 MiB"
row "tarvik-scope repaint, an hour at 1 kHz whole, 4 x 3.6 M (ms)" \
    "$(ratio "${ns[BM_ScopeRepaintHour]}" 1e6)" "a second of it (ms)" \
    "$(ratio "${ns[BM_ScopeRepaintHourOneSecond]}" 1e6)" \
    "$(ratio "${ns[BM_ScopeRepaintHour]}" "${ns[BM_ScopeRepaintHourOneSecond]}")" "<= 4 ms"
row "Unpaced: tarvik-scope RSS with an hour's history (KiB)" "${ns[ScopeHistoryRssHourKiB]}" \
    "with two hours read, one dropped (KiB)" "${ns[ScopeHistoryRssTwoHoursKiB]}" \
    "$(ratio "${ns[ScopeHistoryRssTwoHoursKiB]}" "${ns[ScopeHistoryRssHourKiB]}")" "<= 100 MB, flat"
row "Review: ${ns[ReviewSamples]} samples opened, drawn, zoomed (s)" "${ns[ReviewSeconds]}" \
    "sigrok-cli -O null on it (s)" "${ns[ReviewSigrokNullSeconds]}" \
    "$(ratio "${ns[ReviewSigrokNullSeconds]}" "${ns[ReviewSeconds]}")" ""
row "  its peak resident memory (KiB)" "${ns[ReviewRssKiB]}" \
    "sigrok-cli's (KiB)" "${ns[ReviewSigrokNullRssKiB]}" \
    "$(ratio "${ns[ReviewRssKiB]}" "${ns[ReviewSigrokNullRssKiB]}")" "< 100 MiB"
row "  the whole view's 1000 columns (ms)" "${ns[ReviewColumnsMs]}" \
    "overview blocks of (samples)" "${ns[ReviewDecimation]}" "" ""
row "  zoomed in, the detail loaded (ms)" "${ns[ReviewDetailMs]}" \
    "its samples" "${ns[ReviewDetailSamples]}" "" ""
row "  next crossing from the middle (ms)" "${ns[ReviewNextCrossingMs]}" \
    "previous (ms)" "${ns[ReviewPreviousCrossingMs]}" "" ""
row "  none to find, the whole file forward (ms)" "${ns[ReviewNoCrossingForwardMs]}" \
    "back (ms)" "${ns[ReviewNoCrossingBackMs]}" "" ""
row "Paced: tarvik-scope RSS after ${MINUTES:-10} min (KiB)" "${ns[ScopeRssKiBLong]}" \
    "after 10 s (KiB)" "${ns[ScopeRssKiB10s]}" "" "same +- 1 MB"
