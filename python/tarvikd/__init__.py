"""The Tarvik data-acquisition device from Python.

    import tarvikd

    with tarvikd.Device() as dev:        # StartDevice ... StopDevice
        dev.set_gain(1, 10)              # SetGain, when the gain changes
        dev.led = True                   # LEDon
        samples = dev.read(1000)         # int32 array, shape (1000, 6)
        t = tarvikd.time_stamps(samples)

The device is reached through its driver library, libtarvikd.so.1, with the
same device actions as the demo window and tarvikd-read. A sample's row holds
the window's six entries: the time stamp's low and high words, then channels
1 to 4.
"""

import numpy as np
import numpy.typing as npt

from ._tarvikd import Device, DeviceError

__all__ = ["Device", "DeviceError", "time_stamps"]


def time_stamps(samples: npt.ArrayLike) -> npt.NDArray[np.uint64]:
    """Returns each sample's time stamp, its two words joined.

    samples is what Device.read() returns, or any array of such rows (shape
    (n, 6)); a single row gives an array of one. Column 0, the low word, and
    column 1, the high word, are each read as unsigned 32 bits.
    """
    rows = np.asarray(samples)
    if rows.ndim == 1:
        rows = rows.reshape(1, -1)
    if rows.ndim != 2 or rows.shape[1] != 6:
        raise ValueError(f"samples must be rows of 6 entries, not of shape {rows.shape}")
    if not np.issubdtype(rows.dtype, np.integer):
        raise TypeError(f"samples must be integers, not {rows.dtype}")
    words = rows[:, :2].astype(np.int32, casting="unsafe").view(np.uint32).astype(np.uint64)
    stamps: npt.NDArray[np.uint64] = (words[:, 1] << np.uint64(32)) | words[:, 0]
    return stamps
