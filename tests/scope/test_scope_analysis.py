"""tarvik-scope --export OUT.csv --spectrum and --measure [--json] on
recordings made by tarvikd-read from the simulated device (unpaced,
TARVIKD_SIM_PACE=0) and by sigrok-cli's demo driver: the spectrum beside
SciPy's of the same samples (read back through --export OUT.csv), the
figures beside what the simulated device's waveforms are known to hold, and
the bad options and files refused."""

import csv
import json
import math
import os
import shutil
import xml.etree.ElementTree as ET
import subprocess

import numpy as np
import pytest
import scipy.signal

SCOPE = os.environ.get("TARVIK_SCOPE", "")
READER = os.environ.get("TARVIKD_READ", "")


def scope(*args, cwd=None):
    assert SCOPE, "TARVIK_SCOPE is not set: ctest sets it to the built tarvik-scope"
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([SCOPE, *args], capture_output=True, text=True, env=env, cwd=cwd,
                          check=False, timeout=120)


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    """Ten seconds of the simulated device, and three of sigrok's demo
    driver (a square wave and a sine, in volts)."""
    assert READER, "TARVIKD_READ is not set: ctest sets it to the built tarvikd-read"
    tmp = tmp_path_factory.mktemp("recordings")
    ours = tmp / "ours.sr"
    env = dict(os.environ, TARVIKD_SIM_PACE="0")
    done = subprocess.run([READER, "-n", "10000", "-f", "sr", "-o", str(ours)], env=env,
                          capture_output=True, text=True, check=False, timeout=120)
    assert done.returncode == 0, f"tarvikd-read made no recording: {done.stderr}"
    sigrok = shutil.which("sigrok-cli")
    assert sigrok, "sigrok-cli is not installed (./build.sh test installs it)"
    demo = tmp / "demo.sr"
    done = subprocess.run([sigrok, "-d", "demo:analog_channels=2:logic_channels=8", "--config",
                           "samplerate=1k", "--samples", "3000", "-o", str(demo)],
                          capture_output=True, text=True, check=False, timeout=120)
    assert done.returncode == 0, f"sigrok-cli made no demo recording: {done.stderr}"
    return {"ours": ours, "demo": demo, "tmp": tmp}


def measure_json(path, *args):
    done = scope("--measure", "--json", *args, str(path))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return [json.loads(line) for line in done.stdout.splitlines()]


def test_measure_json_simulated(recordings):
    """The simulated device: CH1 a 10 Hz sine of 4000 counts, CH2 a 4 Hz
    triangle, CH3 a 2 Hz square, CH4 at 1 Hz, too near DC for the figures."""
    lines = measure_json(recordings["ours"])
    assert [c["channel"] for c in lines] == ["CH1", "CH2", "CH3", "CH4"]
    ch1, ch2, ch3, ch4 = lines
    assert ch1["samples"] == 10000 and ch1["rate"] == 1000 and ch1["fullScale"] == 32768
    assert ch1["frequency"] == pytest.approx(10, abs=0.01)
    assert ch1["fundamental"] == pytest.approx(10, abs=0.01)
    assert ch1["fundamentalDbfs"] == pytest.approx(20 * math.log10(4000 / 32768), abs=0.1)
    assert ch1["rms"] == pytest.approx(4000 / math.sqrt(2), rel=0.01)
    # Whole counts of a 4000-count sine: noise near a 14-bit quantiser's.
    assert ch1["snr"] > 70 and ch1["thd"] < -60
    assert ch1["enob"] == pytest.approx((ch1["sinad"] - 1.76 - ch1["fundamentalDbfs"]) / 6.02)
    # Odd harmonics only, as 1/k² (triangle) and 1/k (square): 3 and 5.
    assert ch2["thd"] == pytest.approx(10 * math.log10(3 ** -4 + 5 ** -4), abs=0.2)
    assert ch3["thd"] == pytest.approx(10 * math.log10(3 ** -2 + 5 ** -2), abs=0.2)
    assert ch4["frequency"] == pytest.approx(1, abs=0.01)
    for key in ["fundamental", "thd", "snr", "sinad", "sfdr", "enob"]:
        assert ch4[key] is None
        assert "too near DC" in ch4["reasons"][key]
    assert ch1["reasons"] == {}


def test_measure_json_demo(recordings):
    """sigrok's demo driver: volts, the full scale the largest |value|."""
    ch1, ch2 = measure_json(recordings["demo"])
    assert ch2["fullScale"] == pytest.approx(10, rel=1e-3)
    assert ch2["fundamental"] == pytest.approx(50, abs=0.01)
    assert ch2["fundamentalAmplitude"] == pytest.approx(10, rel=1e-3)
    assert ch2["snr"] > 100
    assert ch1["frequency"] == pytest.approx(ch1["fundamental"], rel=1e-3)


def test_measure_text(recordings):
    """A line a channel for a person, --show and --span applied."""
    done = scope("--measure", "--show", "1,4", "--span", "2", str(recordings["ours"]))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2
    assert lines[0].startswith("CH1:") and "SINAD" in lines[0] and "ENOB" in lines[0]
    assert lines[1].startswith("CH4:") and "converter figures not had: " in lines[1]


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], np.array(rows[1:], dtype=float)


@pytest.mark.parametrize("window,scipy_window,fft", [
    ("hann", "hann", 1024),
    ("blackman-harris-4", "blackmanharris", 512),
    ("flat-top", "flattop", 2048),
    ("rectangular", "boxcar", 256),
])
def test_spectrum_csv_against_scipy(recordings, window, scipy_window, fft):
    """The spectrum CSV of a part of the view beside SciPy's Welch of the
    same samples, read back by --export OUT.csv: equal to its 9 digits."""
    tmp = recordings["tmp"]
    part = ["--from", "1", "--span", "3", "--show", "1,2"]
    done = scope("--export", str(tmp / "samples.csv"), *part, str(recordings["ours"]))
    assert done.returncode == 0, done.stderr
    _, samples = read_csv(tmp / "samples.csv")
    out = tmp / f"spectrum-{window}.csv"
    done = scope("--export", str(out), "--spectrum", "--fft", str(fft), "--window", window,
                 "--unit", "linear", *part, str(recordings["ours"]))
    assert done.returncode == 0, done.stderr
    header, spectrum = read_csv(out)
    assert header == ["frequency (Hz)", "CH1 (count RMS)", "CH2 (count RMS)"]
    for column in (1, 2):
        f, ref = scipy.signal.welch(samples[:, column], 1000, window=scipy_window, nperseg=fft,
                                    noverlap=fft // 2, detrend=False, scaling="spectrum")
        np.testing.assert_allclose(spectrum[:, 0], f, rtol=1e-8)
        np.testing.assert_allclose(spectrum[:, column] ** 2, ref, rtol=1e-7,
                                   atol=1e-12 * ref.max())


@pytest.mark.parametrize("unit,name", [
    ("db", "CH1 (dB re 1 count RMS)"),
    ("dbfs", "CH1 (dBFS (full scale ±32768 count))"),
    ("linear", "CH1 (count RMS)"),
    ("density", "CH1 (count/√Hz)"),
    ("density-db", "CH1 (dB re 1 count/√Hz)"),
])
def test_spectrum_units(recordings, unit, name):
    """Each unit named in the header; the 10 Hz tone's level in it."""
    out = recordings["tmp"] / f"unit-{unit}.csv"
    done = scope("--export", str(out), "--spectrum", "--unit", unit, "--show", "1",
                 "--window", "flat-top", str(recordings["ours"]))
    assert done.returncode == 0, done.stderr
    header, rows = read_csv(out)
    assert header == ["frequency (Hz)", name]
    assert rows.shape[0] == 8192 // 2 + 1
    peak = rows[np.argmax(rows[:, 1]), :]
    assert abs(peak[0] - 10) < 1000 / 8192
    rms = 4000 / math.sqrt(2)
    expected = {"db": 20 * math.log10(rms), "dbfs": 20 * math.log10(4000 / 32768),
                "linear": rms}
    if unit in expected:
        tolerance = 0.05 if unit != "linear" else rms * 0.006
        assert peak[1] == pytest.approx(expected[unit], abs=tolerance)


def test_spectrum_average(recordings):
    """--average 2: the view's spectrum and the next span's, averaged in
    power; more spans than the recording holds refused, status 1."""
    tmp = recordings["tmp"]
    runs = {}
    for name, args in {"both": ["--from", "1", "--average", "2"],
                       "first": ["--from", "1"], "second": ["--from", "2"]}.items():
        out = tmp / f"average-{name}.csv"
        done = scope("--export", str(out), "--spectrum", "--unit", "linear", "--span", "1",
                     "--show", "2", *args, str(recordings["ours"]))
        assert done.returncode == 0, done.stderr
        runs[name] = read_csv(out)[1][:, 1] ** 2
    np.testing.assert_allclose(runs["both"], (runs["first"] + runs["second"]) / 2, rtol=1e-6,
                               atol=1e-9 * runs["both"].max())
    out = tmp / "too-many.csv"
    done = scope("--export", str(out), "--spectrum", "--span", "4", "--average", "3",
                 str(recordings["ours"]))
    assert done.returncode == 1 and "--average 3: the recording holds 2 spans" in done.stderr
    assert not out.exists()


@pytest.mark.parametrize("args,named", [
    (["--window", "kaiser"], "'kaiser'"),
    (["--fft", "1000"], "'1000'"),
    (["--fft", "128"], "'128'"),
    (["--fft", "2097152"], "'2097152'"),
    (["--average", "0"], "'0'"),
    (["--average", "1025"], "'1025'"),
    (["--unit", "volts"], "'volts'"),
])
def test_bad_spectrum_options(recordings, args, named):
    """Usage errors, status 2, naming the value; nothing written."""
    out = recordings["tmp"] / "bad.csv"
    done = scope("--export", str(out), "--spectrum", *args, str(recordings["ours"]))
    assert done.returncode == 2, done.stderr
    assert named in done.stderr and "Try 'tarvik-scope --help'" in done.stderr
    assert not out.exists()


@pytest.mark.parametrize("args,said", [
    (["--window", "hann", "--export", "x.csv"], "need --spectrum"),
    (["--spectrum"], "--spectrum needs --export OUT"),
    (["--json"], "--json needs --measure"),
    (["--measure", "--export", "x.csv"], "one at a time"),
    (["--measure", "--trigger", "1,rising,0"], "--trigger"),
])
def test_options_that_need_another(recordings, args, said):
    done = scope(*args, str(recordings["ours"]), cwd=recordings["tmp"])
    assert done.returncode == 2 and said in done.stderr, done.stderr


@pytest.mark.parametrize("mode", ["measure", "spectrum"])
def test_bad_file(recordings, mode):
    """A file that is no recording: status 1, the file named, nothing
    written."""
    bad = recordings["tmp"] / "bad.sr"
    bad.write_bytes(b"not a zip archive")
    out = recordings["tmp"] / "from-bad.csv"
    args = ["--measure"] if mode == "measure" else ["--export", str(out), "--spectrum"]
    done = scope(*args, str(bad))
    assert done.returncode == 1
    assert str(bad) in done.stderr and done.stdout == ""
    assert not out.exists()
    done = scope(*args, "--from", "12", str(recordings["ours"]))
    assert done.returncode == 1 and "--from 12: the recording is only 10 s long" in done.stderr


@pytest.mark.parametrize("suffix", ["png", "svg"])
def test_spectrum_picture(recordings, suffix):
    """--export OUT.png|svg --spectrum: drawn off screen, 1000 × 500, the
    10 Hz tone's peak marked."""
    out = recordings["tmp"] / f"spectrum.{suffix}"
    done = scope("--export", str(out), "--spectrum", "--unit", "dbfs", "--show", "1,2",
                 str(recordings["ours"]))
    assert done.returncode == 0 and done.stderr == "", done.stderr
    data = out.read_bytes()
    if suffix == "png":
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        assert int.from_bytes(data[16:20], "big") == 1000
        assert int.from_bytes(data[20:24], "big") == 500
        return
    root = ET.fromstring(data)
    texts = [t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text")]
    assert any(t.startswith("10 Hz, -18.2") for t in texts), texts[:40]
    assert any("CH1 noise floor" in t for t in texts)
