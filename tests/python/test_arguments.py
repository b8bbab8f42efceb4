"""Bad arguments raise ValueError or TypeError before the library is called."""

import pytest

from harness import run

# the call on an open device `dev`; the exception; its message
CASES = [
    ("dev.set_gain(0, 1)", "ValueError", "channel must be 1, 2, 3 or 4, not 0"),
    ("dev.set_gain(5, 1)", "ValueError", "channel must be 1, 2, 3 or 4, not 5"),
    ("dev.set_gain(-1, 10)", "ValueError", "channel must be 1, 2, 3 or 4, not -1"),
    ("dev.set_gain(2**64 + 1, 1)", "ValueError",
     "channel must be 1, 2, 3 or 4, not 9223372036854775807"),
    ("dev.set_gain(1, 0)", "ValueError", "gain must be 1, 2, 5 or 10, not 0"),
    ("dev.set_gain(1, 3)", "ValueError", "gain must be 1, 2, 5 or 10, not 3"),
    ("dev.set_gain(4, 20)", "ValueError", "gain must be 1, 2, 5 or 10, not 20"),
    ("dev.set_gain(1, -10)", "ValueError", "gain must be 1, 2, 5 or 10, not -10"),
    ("dev.set_gain(1.0, 2)", "TypeError", "'float' object cannot be interpreted as an integer"),
    ("dev.set_gain(1, '10')", "TypeError", "'str' object cannot be interpreted as an integer"),
    ("dev.set_gain(channel=1)", "TypeError", None),
    ("dev.led = 1", "TypeError", "led takes a bool (True or False), not int"),
    ("dev.led = 'on'", "TypeError", "led takes a bool (True or False), not str"),
    ("dev.led = None", "TypeError", "led takes a bool (True or False), not NoneType"),
    ("dev.read(-1)", "ValueError", "the count must be 0 or more, not -1"),
    ("dev.read(2**62)", "ValueError", "the count 4611686018427387904 is too large for an array"),
    ("dev.read(1.5)", "TypeError", "'float' object cannot be interpreted as an integer"),
    ("dev.read('20')", "TypeError", "'str' object cannot be interpreted as an integer"),
    ("dev.stream(0)", "ValueError", "the count must be 1 or more, not 0"),
    ("dev.stream(-4096)", "ValueError", "the count must be 1 or more, not -4096"),
]

# Integers of NumPy and keywords are taken as Python's own.
TAKEN = [
    ("dev.set_gain(np.int64(3), np.int32(10))", ["SetGain(3, 10)"]),
    ("dev.set_gain(gain=2, channel=4)", ["SetGain(4, 2)"]),
    ("dev.read(np.uint8(2))", ["ReadData", "ReadData"]),
    ("dev.read(count=1)", ["ReadData"]),
    ("next(dev.stream(block=np.int16(1)))", ["ReadData"]),
]


@pytest.mark.parametrize("call,exception,message", CASES, ids=[c[0] for c in CASES])
def test_refused(tmp_path, call, exception, message):
    child = run(f"""
        with tarvikd.Device() as dev:
            try:
                {call}
            except Exception as e:
                out["error"] = error(e)
        """, tmp_path)
    assert child.status == 0, child.stderr
    assert child.calls == ["StartDevice", "StopDevice"]
    assert child.out.get("error", {}).get("type") == exception, "no exception"
    if message is not None:
        assert child.out["error"]["str"] == message


@pytest.mark.parametrize("call,calls", TAKEN, ids=[t[0] for t in TAKEN])
def test_taken(tmp_path, call, calls):
    child = run(f"""
        with tarvikd.Device() as dev:
            {call}
        """, tmp_path)
    assert child.status == 0, child.stderr
    assert child.calls == ["StartDevice"] + calls + ["StopDevice"]
