"""Reads the Tarvik device from Python: the README's example."""

import numpy as np

import tarvikd

with tarvikd.Device() as dev:
    dev.set_gain(1, 10)
    dev.led = True
    s = dev.read(1000)
    t = tarvikd.time_stamps(s)
    print(s.shape, s.dtype, "time stamps", t[0], "to", t[-1])
    print("channel 1, first five:", s[:5, 2])

    peaks = np.zeros(4, dtype=np.int32)
    for n, block in enumerate(dev.stream(4096)):
        peaks = np.maximum(peaks, np.abs(block[:, 2:]).max(axis=0))
        if n == 9:
            break
    print("peak of each channel over 40960 samples:", peaks)
