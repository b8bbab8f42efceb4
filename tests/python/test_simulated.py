"""tarvikd on the simulated library, beside tarvikd-read; and the time
stamps, which need no library."""

import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import tarvikd
from harness import LIBRARY_DIR, TARVIKD_READ, child_env, interrupt, run

EXAMPLE = Path(__file__).resolve().parents[2] / "python" / "examples" / "example.py"


def test_same_values_as_tarvikd_read(tmp_path):
    count = 3000
    child = run(f"""
        with tarvikd.Device() as dev:
            dev.set_gain(1, 10)
            dev.set_gain(3, 2)
            dev.led = True
            samples = dev.read({count})
        out["rows"] = samples.tolist()
        out["stamps"] = tarvikd.time_stamps(samples).tolist()
        """, tmp_path, on_double=False, pace="0")
    assert child.status == 0, child.stderr
    read = subprocess.run([TARVIKD_READ, "-n", str(count), "-g", "1=10", "-g", "3=2",
                           "--led", "on"], env=child_env(LIBRARY_DIR, None, None, pace="0"),
                          capture_output=True, text=True, check=True, timeout=60)
    lines = read.stdout.splitlines()
    assert len(lines) == count
    assert child.out["rows"] == [[int(v) for v in line.split("\t")[:6]] for line in lines]
    # The simulation counts sample periods from StartDevice.
    assert child.out["stamps"] == list(range(count))


# At the simulated device's own pace: sample n is taken n ms after
# StartDevice, so 500 samples take at least 499 ms, and come without a gap.
PACED = [
    ("read", "rows = dev.read(500)"),
    ("stream", "rows = np.concatenate([b for _, b in zip(range(5), dev.stream(100))])"),
]


@pytest.mark.parametrize("code", [p[1] for p in PACED], ids=[p[0] for p in PACED])
def test_reads_keep_the_device_pace(tmp_path, code):
    child = run(f"""
        import time
        began = time.monotonic()
        with tarvikd.Device() as dev:
            {code}
            out["seconds"] = time.monotonic() - began
        out["stamps"] = tarvikd.time_stamps(rows).tolist()
        """, tmp_path, on_double=False)
    assert child.status == 0, child.stderr
    assert child.out["stamps"] == list(range(500))
    assert child.out["seconds"] >= 0.499


def test_ctrl_c_ends_a_paced_read(tmp_path):
    marker = tmp_path / "reading"
    seen: list[float] = []

    def ready() -> bool:
        # 0.3 s into the read, so that the signal finds it waiting in ReadData.
        if not seen and marker.exists():
            seen.append(time.monotonic())
        return bool(seen) and time.monotonic() - seen[0] >= 0.3

    out, latency = interrupt("""
        import pathlib
        with tarvikd.Device() as dev:
            pathlib.Path("reading").touch()
            dev.read(10_000_000)  # nearly three hours at 1 kHz
        """, tmp_path, ready, on_double=False)
    assert out["interrupted"] is True
    assert latency < 1.0  # about 0.1 s; room for a loaded machine


def test_example_runs(tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE)], env=child_env(LIBRARY_DIR, None, None),
                          cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert "(1000, 6) int32" in done.stdout


U32 = 2**32
# low word, high word (as ReadData writes them, signed); the time stamp
STAMPS = [
    (0, 0, 0),
    (1, 0, 1),
    (-1, 0, U32 - 1),
    (-2**31, 0, 2**31),
    (2**31 - 1, 0, 2**31 - 1),
    (0, 1, U32),
    (5, 7, 7 * U32 + 5),
    (-1, -1, 2**64 - 1),
    (0, -2**31, 2**63),
]


@pytest.mark.parametrize("low,high,stamp", STAMPS, ids=[f"{s[0]},{s[1]}" for s in STAMPS])
def test_time_stamp(low, high, stamp):
    rows = np.array([[low, high, 1, -2, 3, -4], [0, 0, 0, 0, 0, 0]], dtype=np.int32)
    stamps = tarvikd.time_stamps(rows)
    assert stamps.dtype == np.uint64
    assert stamps.tolist() == [stamp, 0]
    assert tarvikd.time_stamps(rows[0]).tolist() == [stamp]


@pytest.mark.parametrize("samples,exception", [
    (np.zeros((3, 5), dtype=np.int32), ValueError),
    (np.zeros((2, 3, 6), dtype=np.int32), ValueError),
    (np.zeros((3, 6), dtype=np.float64), TypeError),
], ids=["five columns", "three dimensions", "floats"])
def test_time_stamps_refuse(samples, exception):
    with pytest.raises(exception):
        tarvikd.time_stamps(samples)

