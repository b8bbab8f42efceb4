"""The simulated device at its real-time pace, through tarvikd-read -c, for
run_benchmarks.sh: prints "name figure" lines.

  PacedCpuPercent   CPU time (user + system) of tarvikd-read -c -f tsv to
                    /dev/null over 10 s, in % of one core: the tool and
                    its library host added up (the host is its child)
  PacedInProcessCpuPercent
                    the same with the library in the tool (--in-process)
  PacedCsvFileCpuPercent, PacedSrFileCpuPercent
                    the same for -c -f csv and -c -f sr -o FILE: written as
                    it goes (FILE.part), put in place at the end
  PacedSamples      samples it delivered in 10 s, to a pipe read as it comes
  PacedGaps         jumps in their time stamps

  bench_pace.py TARVIKD_READ LIBRARY_DIR
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = 10


def environment(library_dir: str) -> dict[str, str]:
    env = dict(os.environ, LD_LIBRARY_PATH=library_dir)
    env.pop("TARVIKD_SIM_PACE", None)  # the default: real time
    return env


def cpu_percent(reader: str, env: dict[str, str], args: list[str]) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen([reader, "-c", *args], stdout=null, env=env)
        time.sleep(SECONDS)
        child.send_signal(signal.SIGINT)
        if child.wait(timeout=10) != 0:
            sys.exit(f"tarvikd-read {' '.join(args)} ended with status {child.returncode}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return 100 * used / SECONDS


def delivered(reader: str, env: dict[str, str]) -> tuple[int, int]:
    child = subprocess.Popen([reader, "-c", "-f", "tsv"], stdout=subprocess.PIPE, env=env)
    assert child.stdout is not None
    # Read as it comes, so that the reader never waits on a full pipe, and
    # count what it wrote up to the signal, its buffered lines included.
    lines: list[bytes] = []
    drain = threading.Thread(target=lambda: lines.extend(child.stdout))  # type: ignore[arg-type]
    drain.start()
    time.sleep(SECONDS)
    child.send_signal(signal.SIGINT)
    drain.join()
    child.wait(timeout=10)
    stamps = []
    for line in lines:
        low, high = line.split(b"\t")[:2]
        stamps.append((int(high) & 0xFFFFFFFF) << 32 | (int(low) & 0xFFFFFFFF))
    gaps = sum(b != a + 1 for a, b in zip(stamps, stamps[1:]))
    return len(stamps), gaps


def main() -> None:
    reader, library_dir = sys.argv[1:3]
    env = environment(library_dir)
    print("PacedCpuPercent", f"{cpu_percent(reader, env, ['-f', 'tsv']):.2f}")
    print("PacedInProcessCpuPercent", f"{cpu_percent(reader, env, ['--in-process', '-f', 'tsv']):.2f}")
    with tempfile.TemporaryDirectory() as folder:
        for name, fmt in (("PacedCsvFileCpuPercent", "csv"), ("PacedSrFileCpuPercent", "sr")):
            output = os.path.join(folder, "run." + fmt)
            print(name, f"{cpu_percent(reader, env, ['-f', fmt, '-o', output]):.2f}")
    samples, gaps = delivered(reader, env)
    print("PacedSamples", samples)
    print("PacedGaps", gaps)


if __name__ == "__main__":
    main()
