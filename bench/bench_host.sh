#!/usr/bin/env bash
# The library in its host against the library in the tool, for
# run_benchmarks.sh: prints "name figure" lines.
#   HostUnpacedSrMs, InProcessUnpacedSrMs
#       median real time of tarvikd-read -n 1000000 -f sr -o FILE, the
#       simulated device unpaced (TARVIKD_SIM_PACE=0), start and end of the
#       host included; RUNS (11) runs each, alternating
#   bench_host.sh TARVIKD_READ LIBRARY_DIR
set -euo pipefail
reader=$1
export LD_LIBRARY_PATH=$2 TARVIKD_SIM_PACE=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
runs=${RUNS:-11}
ms() { # ARGS...: the run's real time in ms
    local start end
    start=$(date +%s%N)
    "$reader" -n 1000000 -f sr -o "$tmp/run.sr" "$@"
    end=$(date +%s%N)
    rm -f "$tmp/run.sr"
    echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$tmp/host"
: >"$tmp/in"
for _ in $(seq "$runs"); do
    ms >>"$tmp/host"
    ms --in-process >>"$tmp/in"
done
echo "HostUnpacedSrMs $(median <"$tmp/host")"
echo "InProcessUnpacedSrMs $(median <"$tmp/in")"
