"""Faults the library raises, on the recording double: each of the six
functions, with a message, with an empty message, and as an exception not
derived from std::exception."""

import pickle

import numpy as np
import pytest

import tarvikd
from harness import default_row, run

UNDESCRIBED = "The device library raised a fault it did not describe"

# The double's fault list entry: message, or "*" for a non-std exception.
KINDS = {
    "message": ("the device went away \u2013 cable out?", "std::runtime_error"),
    "empty": ("", "std::runtime_error"),
    "non-std": ("*", "recording::NotAStdException"),
}

SESSION = """
dev = None
try:
    with tarvikd.Device() as dev:
        dev.set_gain(2, 5)
        dev.led = True
        dev.led = False
        dev.read(5)
except tarvikd.DeviceError as e:
    out["error"] = error(e)
out["opened"] = dev is not None
if dev is not None:
    out["closed"] = dev.closed
    dev.close()
    out["closed after close()"] = dev.closed
"""

BEFORE = ["StartDevice", "SetGain(2, 5)", "LEDon", "LEDoff"]
# function; its call that raises; calls made; rows kept; open after the with block
FUNCTIONS = [
    ("StartDevice", 1, ["StartDevice", "StopDevice"], None, None),
    ("SetGain", 1, BEFORE[:2] + ["StopDevice"], None, False),
    ("LEDon", 1, BEFORE[:3] + ["StopDevice"], None, False),
    ("LEDoff", 1, BEFORE + ["StopDevice"], None, False),
    ("ReadData", 3, BEFORE + ["ReadData"] * 3 + ["StopDevice"],
     [default_row(1), default_row(2)], False),
    ("ReadData", 1, BEFORE + ["ReadData", "StopDevice"], [], False),
    # Still started after the failed stop: close() calls StopDevice again.
    ("StopDevice", 1, BEFORE + ["ReadData"] * 5 + ["StopDevice", "StopDevice"], None, True),
]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("function,nth,calls,kept,still_open", FUNCTIONS,
                         ids=[f"{f[0]} call {f[1]}" for f in FUNCTIONS])
def test_fault(tmp_path, function, nth, calls, kept, still_open, kind):
    message, type_name = KINDS[kind]
    child = run(SESSION, tmp_path, faults=f"{function}:{nth}:{message}")
    assert child.status == 0, child.stderr
    assert child.calls == calls
    error = child.out["error"]
    expected_message = UNDESCRIBED if message == "*" else message
    assert error == {
        "type": "DeviceError", "str": expected_message, "notes": [],
        "message": expected_message, "function": function, "type_name": type_name,
        "samples": kept, "samples_dtype": None if kept is None else "int32",
    }
    if still_open is None:
        assert child.out == {"error": error, "opened": False}
    else:
        assert child.out["closed"] is not still_open
        assert child.out["closed after close()"] is True


# A failed StopDevice beside another exception: noted on it, which goes on.
#   name; the double's faults; the child's code; the calls; the exception; what else it found
NOTED = [
    ("the block raised", "StopDevice:1:stuck",
     """
     try:
         with tarvikd.Device() as dev:
             dev.set_gain(9, 1)
     except ValueError as e:
         out["error"] = error(e)
     out["closed"] = dev.closed
     dev.close()
     out["closed after close()"] = dev.closed
     """,
     ["StartDevice", "StopDevice", "StopDevice"],
     {"type": "ValueError", "str": "channel must be 1, 2, 3 or 4, not 9",
      "notes": ["tarvikd.DeviceError from StopDevice (std::runtime_error) on leaving the with "
                "block; the device is still started: stuck"]},
     {"closed": False, "closed after close()": True}),
    ("the block's read raised", "StopDevice:1:stuck;ReadData:2:gone",
     """
     try:
         with tarvikd.Device() as dev:
             dev.read(5)
     except tarvikd.DeviceError as e:
         out["error"] = error(e)
     dev.close()
     """,
     ["StartDevice", "ReadData", "ReadData", "StopDevice", "StopDevice"],
     {"type": "DeviceError", "str": "gone", "message": "gone", "function": "ReadData",
      "type_name": "std::runtime_error", "samples": [default_row(1)], "samples_dtype": "int32",
      "notes": ["tarvikd.DeviceError from StopDevice (std::runtime_error) on leaving the with "
                "block; the device is still started: stuck"]},
     {}),
    ("StartDevice raised", "StartDevice:1:no device;StopDevice:1:stuck",
     """
     try:
         tarvikd.Device()
     except tarvikd.DeviceError as e:
         out["error"] = error(e)
     with tarvikd.Device():
         pass
     """,
     ["StartDevice", "StopDevice", "StartDevice", "StopDevice"],
     {"type": "DeviceError", "str": "no device", "message": "no device",
      "function": "StartDevice", "type_name": "std::runtime_error", "samples": None,
      "samples_dtype": None,
      "notes": ["tarvikd.DeviceError from StopDevice (std::runtime_error) after the failed "
                "start: stuck"]},
     {}),
]


@pytest.mark.parametrize("faults,body,calls,error,found", [n[1:] for n in NOTED],
                         ids=[n[0] for n in NOTED])
def test_stop_fault_noted(tmp_path, faults, body, calls, error, found):
    child = run(body, tmp_path, faults=faults)
    assert child.status == 0, child.stderr
    assert child.calls == calls
    assert child.out.pop("error") == error
    assert child.out == found


def test_stream_ends_at_fault(tmp_path):
    child = run("""
        with tarvikd.Device() as dev:
            blocks = dev.stream(2)
            out["first"] = next(blocks).tolist()
            try:
                next(blocks)
            except tarvikd.DeviceError as e:
                out["error"] = [e.function, e.samples.tolist()]
            out["after"] = [b.tolist() for b in blocks]
        """, tmp_path, faults="ReadData:4:gone")
    assert child.status == 0, child.stderr
    assert child.calls == ["StartDevice"] + ["ReadData"] * 4 + ["StopDevice"]
    assert child.out == {"first": [default_row(1), default_row(2)],
                         "error": ["ReadData", [default_row(3)]], "after": []}


def test_fault_in_the_stop_of_a_dropped_device(tmp_path):
    child = run("""
        import gc, sys, warnings
        unraisable = []
        sys.unraisablehook = lambda u: unraisable.append(error(u.exc_value))
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            dev = tarvikd.Device()
            del dev
            gc.collect()
        out["warnings"] = [w.category.__name__ for w in seen]
        out["unraisable"] = unraisable
        """, tmp_path, faults="StopDevice:1:cable out")
    assert child.status == 0, child.stderr
    assert child.calls == ["StartDevice", "StopDevice"]
    assert child.out == {
        "warnings": ["ResourceWarning"],
        "unraisable": [{"type": "DeviceError", "str": "cable out", "notes": [],
                        "message": "cable out", "function": "StopDevice",
                        "type_name": "std::runtime_error", "samples": None,
                        "samples_dtype": None}],
    }


# A DeviceError made by hand, as a test or a caller's own layer makes one.
@pytest.mark.parametrize("samples", [None, np.arange(12, dtype=np.int32).reshape(2, 6)],
                         ids=["no samples", "two rows"])
def test_device_error_by_hand(samples):
    error = tarvikd.DeviceError("ADC overrun", "ReadData", "std::runtime_error", samples)
    assert isinstance(error, RuntimeError)
    assert str(error) == "ADC overrun"
    again = pickle.loads(pickle.dumps(error))
    for e in (error, again):
        assert (e.message, e.function, e.type_name) == ("ADC overrun", "ReadData",
                                                       "std::runtime_error")
        assert (e.samples is None) == (samples is None)
        if samples is not None:
            assert e.samples.tolist() == samples.tolist()


def test_device_error_needs_its_fields():
    with pytest.raises(TypeError):
        tarvikd.DeviceError("ADC overrun")  # type: ignore[call-arg]
