"""The spectrum's accuracy table: tones, noise, a spur and quantised sines
through tarvik-scope's arithmetic (spectrum_tool, SPECTRUM_TOOL), beside
NumPy's and SciPy's transforms of the same samples."""

import json
import os
import subprocess

import numpy as np
import pytest
import scipy.signal

TOOL = os.environ.get("SPECTRUM_TOOL", "")
RATE = 1000.0

# The windows as --window names them, with SciPy's own where it has one;
# the 7-term Blackman-Harris, which it lacks, from its published terms.
BH7 = [0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
       0.01081174209837, 0.00077658482522, 0.00001388721735]
WINDOWS = {
    "rectangular": "boxcar",
    "hann": "hann",
    "hamming": "hamming",
    "blackman-harris-4": "blackmanharris",
    "blackman-harris-7": None,
    "flat-top": "flattop",
}
# The worst scalloping each is known for (dB), to two decimals.
SCALLOPING = {
    "rectangular": 3.92,
    "hann": 1.42,
    "hamming": 1.75,
    "blackman-harris-4": 0.83,
    "blackman-harris-7": 0.48,
    "flat-top": 0.01,
}


def scipy_window(name, n):
    if WINDOWS[name] is not None:
        return scipy.signal.get_window(WINDOWS[name], n)
    k = np.arange(n)
    return sum((-1) ** m * a * np.cos(2 * np.pi * m * k / n) for m, a in enumerate(BH7))


def run(args, data=b""):
    assert TOOL, "SPECTRUM_TOOL is not set: ctest sets it to the built spectrum_tool"
    done = subprocess.run([TOOL] + args, input=data, capture_output=True, check=False)
    assert done.returncode == 0, f"spectrum_tool {args} failed: {done.stderr.decode()}"
    return json.loads(done.stdout)


def spectrum(x, window, fft=0, kind="f64"):
    data = x.astype(np.float64 if kind == "f64" else np.int32).tobytes()
    return run(["spectrum", kind, str(RATE), str(fft), window], data)


def converter(q, full_scale):
    return run(["converter", "i32", str(RATE), str(full_scale)], q.astype(np.int32).tobytes())


def db(ratio):
    return 10 * np.log10(ratio)


@pytest.mark.parametrize("window", list(WINDOWS))
def test_window_facts(window):
    """Coherent gain, ENBW and scalloping as SciPy's window gives them."""
    n = 4096
    facts = run(["facts", window, str(n)])
    w = scipy_window(window, n)
    assert facts["coherentGain"] == pytest.approx(w.mean(), rel=1e-9)
    assert facts["enbw"] == pytest.approx(n * np.sum(w**2) / np.sum(w) ** 2, rel=1e-9)
    half = abs(np.sum(w * np.exp(-1j * np.pi * np.arange(n) / n))) / np.sum(w)
    assert facts["scallopingDb"] == pytest.approx(-20 * np.log10(half), abs=1e-6)
    assert facts["scallopingDb"] == pytest.approx(SCALLOPING[window], abs=0.006)


@pytest.mark.parametrize("offset", [0.0, 0.5])
@pytest.mark.parametrize("window", list(WINDOWS))
def test_tone(window, offset):
    """A tone on a bin's centre and half a bin off: its level (raw bin within
    the window's scalloping, the peak's interpolated level within 0.05 dB)
    and frequency (within 0.05 bin)."""
    n = 4096
    amplitude = 1000.0
    bin_ = 300.0 + offset
    x = amplitude * np.sin(2 * np.pi * bin_ * np.arange(n) / n + 0.3)
    s = spectrum(x, window)
    assert s["fftSize"] == n and s["segments"] == 1 and not s["zeroPadded"]
    peak = s["peaks"][0]
    level = db(peak["power"] / (amplitude**2 / 2))
    raw = db(s["power"][peak["bin"]] / (amplitude**2 / 2))
    assert abs(level) < 0.05, f"interpolated level {level:.4f} dB"
    assert -SCALLOPING[window] - 0.01 <= raw <= 0.01, f"bin's level {raw:.4f} dB"
    if offset == 0.0:
        assert abs(raw) < 0.001
    assert abs(peak["frequency"] / s["binWidth"] - bin_) < 0.05


@pytest.mark.parametrize("window", list(WINDOWS))
def test_against_scipy_welch(window):
    """The power spectrum, Welch-averaged with 50 % overlap, bin for bin as
    scipy.signal.welch's (scaling 'spectrum', no detrending)."""
    rng = np.random.default_rng(7)
    n = 1024
    t = np.arange(10 * n)
    x = 300 * np.sin(2 * np.pi * 0.1234 * t) + rng.normal(0, 10, t.size) + 50
    s = spectrum(x, window, fft=n)
    w = scipy_window(window, n)
    _, ref = scipy.signal.welch(x, RATE, window=w, nperseg=n, noverlap=n // 2,
                                detrend=False, scaling="spectrum")
    ours = np.array(s["power"])
    assert s["segments"] == (x.size - n) // (n // 2) + 1
    np.testing.assert_allclose(ours, ref, rtol=1e-9, atol=1e-12 * ref.max())
    _, density = scipy.signal.welch(x, RATE, window=w, nperseg=n, noverlap=n // 2,
                                    detrend=False, scaling="density")
    np.testing.assert_allclose(ours / (s["enbw"] * s["binWidth"]), density, rtol=1e-9,
                               atol=1e-12 * density.max())


def test_int32_against_numpy_rfft():
    """Counts as int32, rectangular, one segment: numpy.fft.rfft's |X|²
    scaled to the RMS² of a tone."""
    rng = np.random.default_rng(3)
    x = rng.integers(-(2**23), 2**23, 8192).astype(np.int32)
    s = spectrum(x, "rectangular", kind="i32")
    ref = np.abs(np.fft.rfft(x.astype(np.float64))) ** 2 * 2 / x.size**2
    ref[0] /= 2
    ref[-1] /= 2
    np.testing.assert_allclose(s["power"], ref, rtol=1e-9, atol=1e-12 * ref.max())


def test_zero_padded():
    """A span shorter than the size asked for: zero-padded, said so, and
    the tone's level and frequency still right; beside numpy.fft.rfft of the
    same padded, windowed samples."""
    m, n = 1000, 4096
    amplitude = 500.0
    f = 123.4
    x = amplitude * np.sin(2 * np.pi * f * np.arange(m) / RATE)
    s = spectrum(x, "hann", fft=n)
    assert s["zeroPadded"] and s["fftSize"] == n and s["segment"] == m
    w = scipy.signal.get_window("hann", m)
    ref = np.abs(np.fft.rfft(x * w, n)) ** 2 * 2 / np.sum(w) ** 2
    ref[0] /= 2
    ref[-1] /= 2
    np.testing.assert_allclose(s["power"], ref, rtol=1e-9, atol=1e-12 * ref.max())
    peak = s["peaks"][0]
    assert abs(db(peak["power"] / (amplitude**2 / 2))) < 0.05
    assert abs(peak["frequency"] - f) < 0.05 * s["binWidth"]


@pytest.mark.parametrize("window", list(WINDOWS))
def test_noise_density(window):
    """White noise of known σ, 64 averages: the density within 0.3 dB of
    σ/√(rate/2), read as the mean bin and as the noise floor."""
    rng = np.random.default_rng(11)
    sigma = 100.0
    n = 4096
    x = rng.normal(0, sigma, 65 * n // 2)
    s = spectrum(x, window, fft=n)
    assert s["segments"] == 64
    expected = sigma**2 / (RATE / 2)
    mean = np.mean(s["power"][1:-1]) / (s["enbw"] * s["binWidth"])
    assert abs(db(mean / expected)) < 0.3
    assert abs(db(s["floorDensity"] / expected)) < 0.3


def test_spur_100_db_down():
    """A tone and a spur 100 dB below it: the spur among the five peaks in
    the Blackman-Harris window at its level, and the converter's SFDR
    within 1 dB of 100 dB, at the spur's frequency."""
    rng = np.random.default_rng(5)
    n = 65536
    t = np.arange(n) / RATE
    amplitude = 2**23
    x = (amplitude * np.sin(2 * np.pi * 101.3 * t) + amplitude * 1e-5 * np.sin(2 * np.pi * 313.7 * t)
         + rng.normal(0, amplitude * 1e-7, n))
    s = spectrum(x, "blackman-harris-4")
    spur = [p for p in s["peaks"] if abs(p["frequency"] - 313.7) < s["binWidth"]]
    assert spur, f"no peak at 313.7 Hz among {[round(p['frequency'], 2) for p in s['peaks']]}"
    assert abs(db(s["peaks"][0]["power"] / spur[0]["power"]) - 100) < 1
    figures = converter(np.round(x), 2**23)
    assert abs(figures["sfdr"] - 100) < 1
    assert abs(figures["spurFrequency"] - 313.7) < 0.05


@pytest.mark.parametrize("bits", [8, 12, 16, 20])
def test_quantised_sine(bits):
    """A sine quantised to N bits at a frequency not coherent with the rate,
    offset by a random ±½ LSB (so the grid falls anywhere on it): SNR within
    0.5 dB of 6.02 N + 1.76 and ENOB within 0.1 bit of N, the full scale
    2^(N-1). The frequency is the rate times (√5 - 1) / 8, as far from any
    ratio of small numbers as can be: near one (1/8 + 0.0035 of the rate)
    an 8-bit quantiser's error repeats and a fifth of it falls on harmonics
    2 to 5, which SNR leaves out (0.65 dB high). Added dither of ±½ LSB
    would double the error's power (3 dB low): the offset is the same for
    every sample."""
    rng = np.random.default_rng(bits)
    n = 65536
    full = 2 ** (bits - 1)
    ratio = (np.sqrt(5) - 1) / 8
    x = (full - 1) * np.sin(2 * np.pi * ratio * np.arange(n) + rng.uniform(0, 2 * np.pi))
    q = np.round(x + rng.uniform(-0.5, 0.5))
    figures = converter(q, full)
    assert "reason" not in figures, figures
    print(f"{bits} bits: SNR {figures['snr']:.2f} dB (ideal {6.02 * bits + 1.76:.2f}), "
          f"SINAD {figures['sinad']:.2f} dB, ENOB {figures['enob']:.3f}")
    assert abs(figures["frequency"] - RATE * ratio) < 0.01
    assert abs(figures["snr"] - (6.02 * bits + 1.76)) < 0.5, figures
    assert abs(figures["enob"] - bits) < 0.1, figures


def test_harmonics():
    """Harmonics 2 and 3 at known levels, the 3rd aliased past Nyquist:
    THD their power sum, SINAD the noise's and theirs."""
    rng = np.random.default_rng(9)
    n = 65536
    t = np.arange(n) / RATE
    a = 1e6
    f = 190.123  # the 3rd at 570.369 Hz folds to 429.631 Hz
    x = (a * np.sin(2 * np.pi * f * t) + a * 1e-3 * np.sin(2 * np.pi * 2 * f * t)
         + a * 3e-4 * np.sin(2 * np.pi * 3 * f * t) + rng.normal(0, 10, n))
    figures = converter(np.round(x), 2**23)
    thd = 10 * np.log10(1e-6 + 9e-8)
    assert abs(figures["thd"] - thd) < 0.1
    snr = db((a**2 / 2) / (100 + 1 / 12))
    assert abs(figures["snr"] - snr) < 0.5
    assert abs(figures["sfdr"] - 60) < 0.1
    assert abs(figures["spurFrequency"] - 2 * f) < 0.05
    assert figures["harmonics"] == 4


@pytest.mark.parametrize("case,reason", [
    ("noise", "no tone"),
    ("dc", "too near DC"),
    ("nyquist", "too near the Nyquist"),
    ("periods", "fewer than 3 periods"),
    ("short", "fewer than 256 samples"),
])
def test_cannot_be_had(case, reason):
    """The figures refused, with the reason, where they cannot be had."""
    rng = np.random.default_rng(2)
    n = {"short": 200, "periods": 300}.get(case, 4096)
    t = np.arange(n) / RATE
    f = {"dc": 2.0, "nyquist": 499.0, "periods": 6.0}.get(case, 0.0)
    x = 1e5 * np.sin(2 * np.pi * f * t) + rng.normal(0, 10, n)
    figures = converter(np.round(x), 2**23)
    assert reason in figures.get("reason", ""), figures


@pytest.mark.parametrize("bits,window,lobe,low", [
    (16, "blackman-harris-4", 6, (3.0, 6.0)),
    (16, "blackman-harris-7", 8, (-0.5, 0.5)),
    (20, "blackman-harris-4", 6, (20.0, 30.0)),
    (20, "blackman-harris-7", 8, (-0.5, 0.5)),
])
def test_window_for_converter_figures(bits, window, lobe, low):
    """Why the converter figures use the 7-term window: a clean sine's SINAD
    summed from each window's spectrum (tone over its main lobe, noise the
    mean bin elsewhere): the 4-term one's leakage reads 16 bits some 4 dB
    low and 20 bits over 20 dB low; the 7-term one's reads them right."""
    rng = np.random.default_rng(bits)
    n = 65536
    full = 2 ** (bits - 1)
    ratio = (np.sqrt(5) - 1) / 8
    x = (full - 1) * np.sin(2 * np.pi * ratio * np.arange(n) + 1.0)
    s = spectrum(np.round(x + rng.uniform(-0.5, 0.5)), window, kind="i32")
    p = np.array(s["power"])
    k = int(np.argmax(p[1:])) + 1
    bins = np.arange(p.size)
    tone_bins = np.abs(bins - k) <= lobe
    noise_bins = ~tone_bins & (bins > lobe) & (bins < p.size - 1)
    tone = p[tone_bins].sum() / s["enbw"]
    noise = p[noise_bins].mean() / s["enbw"] * n / 2
    shortfall = 6.02 * bits + 1.76 - db(tone / noise)
    print(f"{bits} bits, {window}: SINAD {shortfall:.2f} dB below 6.02 N + 1.76")
    assert low[0] <= shortfall <= low[1]
