"""The Python module on the simulated library, for run_benchmarks.sh: prints
"name figure" lines.

  PythonRead1M    ns for Device() + read(1_000_000) + close, the median of
                  five, as BM_BareReadData starts, reads and stops
  StreamGrowthKiB resident memory grown over 10,000,000 samples streamed in
                  blocks of 4096, after the first 100 blocks
"""

import os
import statistics
import time

import tarvikd

# Beside bare ReadData calls, unpaced as they are: at the simulated device's
# real-time 1 kHz this would measure its clock. Read at each StartDevice.
os.environ["TARVIKD_SIM_PACE"] = "0"

SAMPLES = 1_000_000


def resident_kib() -> int:
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


def read_ns() -> float:
    times = []
    for _ in range(5):
        began = time.perf_counter_ns()
        with tarvikd.Device() as dev:
            rows = dev.read(SAMPLES)
        times.append(time.perf_counter_ns() - began)
        assert rows.shape == (SAMPLES, 6)
    return statistics.median(times)


def stream_growth_kib() -> int:
    settled = 0
    with tarvikd.Device() as dev:
        for n, block in enumerate(dev.stream(4096)):
            if n == 100:
                settled = resident_kib()
            if n * 4096 >= 10_000_000:
                break
    return resident_kib() - settled


print("PythonRead1M", read_ns())
print("StreamGrowthKiB", stream_growth_kib())
