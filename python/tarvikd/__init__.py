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

from collections.abc import Iterator
from typing import Any, SupportsIndex, final

import numpy as np
import numpy.typing as npt

from . import _tarvikd

__all__ = ["Device", "DeviceError", "time_stamps"]


class DeviceError(RuntimeError):
    """A fault the device's driver library raised.

    Attributes:
      message    the library's message, unchanged (for an exception not
                 derived from std::exception, a sentence saying so)
      function   the library function that raised it: 'StartDevice',
                 'StopDevice', 'ReadData', 'SetGain', 'LEDon' or 'LEDoff'
      type_name  the C++ type of the exception, e.g. 'std::runtime_error'
      samples    for a fault in Device.read() or Device.stream(), the rows read
                 before it, an int32 array of shape (n, 6); otherwise None
    """

    def __init__(self, message: str, function: str, type_name: str,
                 samples: npt.NDArray[np.int32] | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.function = function
        self.type_name = type_name
        self.samples = samples

    def __reduce__(self) -> tuple[Any, ...]:
        # Pickled (to another process) with all four, not only the message.
        return (type(self), (self.message, self.function, self.type_name, self.samples),
                self.__dict__)


@final
class Device(_tarvikd.Device):
    __doc__ = _tarvikd.Device.__doc__

    def stream(self, block: SupportsIndex = 4096) -> Iterator[npt.NDArray[np.int32]]:
        """Reads blocks of block samples, each as read(block) returns it, for
        as long as the loop asks for more:

            for samples in dev.stream(4096):
                ...

        Each block is a new array, so memory stays flat however long the loop
        runs. block must be 1 or more (ValueError at the call). A fault raises
        DeviceError with the block's rows read before it, and ends the stream.
        """
        count = self._block(block)  # checked now, not at the first block

        def blocks() -> Iterator[npt.NDArray[np.int32]]:
            while True:
                yield self.read(count)

        return blocks()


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
    return _tarvikd._time_stamps(rows.astype(np.int32, casting="unsafe"))
