#!/usr/bin/env bash
# tarvik-scope running on Xvfb with a window manager, on the simulated
# library at its real-time 1 kHz, four channels shown, for
# run_benchmarks.sh: prints "name figure" lines.
#   ScopeNormalCpuPercent  its CPU time (all threads, the scheduler's count) over 10 s, after 2 s
#                     to settle, in % of one core, triggered in Normal on
#                     CH1's 10 Hz sine at a 0.1 s span
#   ScopeCpuPercent   the same rolling, at the first span, 5 s, the library
#                     in its host (both processes counted)
#   ScopeInProcessCpuPercent  the same with --in-process
#   ScopeRssKiB10s    its resident memory 10 s after the start
#   ScopeRssKiBLong   the same after MINUTES minutes (default 10; 0 skips it)
#   bench_scope_run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
. "$here/../tests/e2e/xsession.sh"
minutes=${MINUTES:-10}

# A process's time on a CPU in ns, all its threads, as the scheduler counts
# it: exact, where utime and stime are sampled a clock tick at a time, which
# for a process using a few per cent is off by a tenth of that in 10 s.
cpu_ns() {
    local tasks=(/proc/"$1"/task/*/schedstat)
    # And the library's host, a child of one of its threads.
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        tasks+=(/proc/"$child"/task/*/schedstat)
    done
    cat "${tasks[@]}" 2>/dev/null | awk '{ ns += $1 } END { printf "%.0f", ns }'
}
rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

X_SCREEN=1280x800 start_x >/dev/null
scope=
trap 'kill "$scope" 2>/dev/null; stop_x' EXIT

# Starts tarvik-scope with the arguments given; its CPU over 10 s after 2 s
# to settle, in % of one core, is the figure.
run_scope() {
    env -u TARVIKD_SIM_PACE LD_LIBRARY_PATH="$build/device" "$build/scope/tarvik-scope" "$@" \
        >/dev/null 2>&1 &
    scope=$!
    sleep 2
    ns=$(cpu_ns "$scope")
    began=$EPOCHREALTIME
    sleep 8
    rss10=$(rss_kib "$scope")
    sleep 2
    cpu=$(awk -v a="$ns" -v b="$(cpu_ns "$scope")" -v t0="$began" -v t1="$EPOCHREALTIME" \
        'BEGIN { printf "%.1f", 100 * (b - a) / 1e9 / (t1 - t0) }')
}

# Triggered: CH1's 10 Hz sine, a frame of 0.1 s each time it crosses 0.
run_scope --span 0.1 --trigger 1,rising,0 --trigger-mode normal
echo "ScopeNormalCpuPercent $cpu"
kill "$scope"
wait "$scope" 2>/dev/null || true

# Rolling, the default, with the library in this process.
run_scope --in-process
echo "ScopeInProcessCpuPercent $cpu"
kill "$scope"
wait "$scope" 2>/dev/null || true

# Rolling, the default: 5 s span, the library in its host.
run_scope
echo "ScopeRssKiB10s $rss10"
echo "ScopeCpuPercent $cpu"
if [ "$minutes" -gt 0 ]; then
    sleep $((minutes * 60 - 12))
    echo "ScopeRssKiBLong $(rss_kib "$scope")"
else
    echo "ScopeRssKiBLong -"
fi
