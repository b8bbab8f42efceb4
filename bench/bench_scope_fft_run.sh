#!/usr/bin/env bash
# tarvik-scope on Xvfb with a window manager, on the simulated library at its
# real-time 1 kHz (paced), four channels shown, rolling at a 5 s span, for
# run_benchmarks.sh: prints "name figure" lines.
#   ScopeTimeCpuPercent       the time view alone: CPU time of the whole
#                             program (all threads) over 20 s after 5 s to
#                             settle, in % of one core
#   ScopeSpectrumCpuPercent   the same with the time view and the spectrum
#                             both shown, exponential averaging over 8 frames
#                             (target: at most 5)
#   ScopeTimeRssKiB           resident memory after 25 s, the time view alone
#   ScopeSpectrumRssKiB       the same, both shown
#   ScopeSpectrumExtraKiB     the difference (target: at most 10240)
# Each starts from settings of its own (XDG_CONFIG_HOME), as a user's kept
# View menu choice would start it.
#   bench_scope_fft_run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
. "$here/../tests/e2e/xsession.sh"

cpu_ns() {
    cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f", ns }'
}
rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

X_SCREEN=1280x800 start_x >/dev/null
scope=
config=$(mktemp -d)
trap 'kill "$scope" 2>/dev/null; stop_x; rm -rf "$config"' EXIT

# run_scope VIEW: tarvik-scope with the view kept as VIEW; sets cpu and rss.
run_scope() {
    mkdir -p "$config/$1/tarvik"
    printf '[spectrum]\nview=%s\naveraging=exponential\nframes=8\n' "$1" \
        >"$config/$1/tarvik/tarvik-scope.conf"
    env -u TARVIKD_SIM_PACE XDG_CONFIG_HOME="$config/$1" LD_LIBRARY_PATH="$build/device" \
        "$build/scope/tarvik-scope" >/dev/null 2>&1 &
    scope=$!
    sleep 5
    ns=$(cpu_ns "$scope")
    began=$EPOCHREALTIME
    sleep 20
    cpu=$(awk -v a="$ns" -v b="$(cpu_ns "$scope")" -v t0="$began" -v t1="$EPOCHREALTIME" \
        'BEGIN { printf "%.1f", 100 * (b - a) / 1e9 / (t1 - t0) }')
    rss=$(rss_kib "$scope")
    kill "$scope"
    wait "$scope" 2>/dev/null || true
}

run_scope time
echo "ScopeTimeCpuPercent $cpu"
time_rss=$rss
run_scope both
echo "ScopeSpectrumCpuPercent $cpu"
echo "ScopeTimeRssKiB $time_rss"
echo "ScopeSpectrumRssKiB $rss"
echo "ScopeSpectrumExtraKiB $((rss - time_rss))"
