"""The calls tarvikd makes to the library, on the recording double: a with
block with reads, gains and the LED, and StopDevice once on every way out."""

import pytest

from harness import default_row, run

START, STOP = "StartDevice", "StopDevice"

# name; the child's code; the calls; what the child found
SESSIONS = [
    ("gains, LED and reads, each change sent once",
     """
     with tarvikd.Device() as dev:
         dev.set_gain(3, 10)
         dev.set_gain(1, 5)
         dev.set_gain(1, 5)
         dev.set_gain(2, 2)
         dev.set_gain(2, 1)
         dev.set_gain(4, 1)
         dev.led = False
         dev.led = True
         dev.led = True
         dev.led = False
         rows = dev.read(3)
         out["rows"] = rows.tolist()
         out["array"] = [str(rows.dtype), list(rows.shape), rows.flags.c_contiguous]
         out["gains"] = list(dev.gains)
         out["led"] = dev.led
     out["closed"] = dev.closed
     """,
     [START, "SetGain(3, 10)", "SetGain(1, 5)", "SetGain(2, 2)", "SetGain(2, 1)", "LEDon",
      "LEDoff", "ReadData", "ReadData", "ReadData", STOP],
     {"rows": [default_row(1), default_row(2), default_row(3)],
      "array": ["int32", [3, 6], True], "gains": [5, 1, 10, 1], "led": False, "closed": True}),

    ("nothing changed, nothing read: start and stop alone",
     """
     with tarvikd.Device() as dev:
         out["empty"] = [list(dev.read(0).shape), list(dev.gains), dev.led]
     """,
     [START, STOP],
     {"empty": [[0, 6], [1, 1, 1, 1], False]}),

    ("read() reads one press of Read Data, 20 samples",
     """
     with tarvikd.Device() as dev:
         out["rows"] = len(dev.read())
     """,
     [START] + ["ReadData"] * 20 + [STOP],
     {"rows": 20}),

    ("the block raises: StopDevice once, the exception goes on",
     """
     try:
         with tarvikd.Device() as dev:
             dev.read(1)
             raise KeyError("the block's own")
     except KeyError as e:
         out["raised"] = error(e)
     """,
     [START, "ReadData", STOP],
     {"raised": {"type": "KeyError", "str": "\"the block's own\"", "notes": []}}),

    ("an argument error in the block: StopDevice once",
     """
     try:
         with tarvikd.Device() as dev:
             dev.set_gain(5, 1)
     except ValueError as e:
         out["raised"] = error(e)["type"]
     """,
     [START, STOP],
     {"raised": "ValueError"}),

    ("close() in the block, then leaving it: StopDevice once",
     """
     with tarvikd.Device() as dev:
         dev.close()
         dev.close()
         out["closed"] = dev.closed
     """,
     [START, STOP],
     {"closed": True}),

    ("without with: close() stops",
     """
     dev = tarvikd.Device()
     dev.read(1)
     dev.close()
     out["closed"] = dev.closed
     """,
     [START, "ReadData", STOP],
     {"closed": True}),

    ("a stream left by break: StopDevice once after whole blocks",
     """
     with tarvikd.Device() as dev:
         shapes = []
         for block in dev.stream(3):
             shapes.append(list(block.shape))
             if len(shapes) == 2:
                 break
         out["shapes"] = shapes
     """,
     [START] + ["ReadData"] * 6 + [STOP],
     {"shapes": [[3, 6], [3, 6]]}),

    ("a stream's blocks follow on from each other",
     """
     with tarvikd.Device() as dev:
         blocks = dev.stream(2)
         out["rows"] = next(blocks).tolist() + next(blocks).tolist()
     """,
     [START] + ["ReadData"] * 4 + [STOP],
     {"rows": [default_row(1), default_row(2), default_row(3), default_row(4)]}),

    ("a stream after its device closed: ValueError, nothing called",
     """
     with tarvikd.Device() as dev:
         blocks = dev.stream(2)
     try:
         next(blocks)
     except ValueError as e:
         out["raised"] = error(e)["str"]
     """,
     [START, STOP],
     {"raised": "the device is closed"}),

    ("dropped while open: stopped, with a ResourceWarning",
     """
     import gc, warnings
     with warnings.catch_warnings(record=True) as seen:
         warnings.simplefilter("always")
         dev = tarvikd.Device()
         dev.read(1)
         del dev
         gc.collect()
     out["warnings"] = [w.category.__name__ for w in seen]
     """,
     [START, "ReadData", STOP],
     {"warnings": ["ResourceWarning"]}),

    ("dropped on another thread: a ResourceWarning there, and no call from it",
     """
     import gc, threading, warnings
     with warnings.catch_warnings(record=True) as seen:
         warnings.simplefilter("always")
         held = [tarvikd.Device()]
         held[0].read(1)
         def drop():
             held.clear()
             gc.collect()
         dropper = threading.Thread(target=drop)
         dropper.start()
         dropper.join()
     out["warnings"] = [[w.category.__name__, "another thread" in str(w.message)] for w in seen]
     """,
     [START, "ReadData"],
     {"warnings": [["ResourceWarning", True]]}),

    ("one device: a second refused while the first is open, allowed after",
     """
     with tarvikd.Device() as dev:
         try:
             tarvikd.Device()
         except RuntimeError as e:
             out["second"] = error(e)
     with tarvikd.Device() as again:
         again.read(1)
     """,
     [START, STOP, START, "ReadData", STOP],
     {"second": {"type": "RuntimeError", "notes": [],
                 "str": "a tarvikd.Device is already open in this process, and the library "
                        "drives one device: close that one first"}}),

    ("the closed device, used: ValueError each time, nothing called",
     """
     with tarvikd.Device() as dev:
         pass
     uses = {"read": lambda: dev.read(1), "set_gain": lambda: dev.set_gain(1, 2),
             "led": lambda: setattr(dev, "led", True), "stream": lambda: dev.stream(1),
             "with": lambda: dev.__enter__()}
     for name, use in uses.items():
         try:
             use()
             out[name] = "no error"
         except ValueError as e:
             out[name] = str(e)
     """,
     [START, STOP],
     {name: "the device is closed" for name in ("read", "set_gain", "led", "stream", "with")}),

    ("used from another thread: RuntimeError, nothing called",
     """
     import threading
     with tarvikd.Device() as dev:
         def use():
             try:
                 dev.read(1)
                 out["other thread"] = "no error"
             except RuntimeError as e:
                 out["other thread"] = str(e)
         worker = threading.Thread(target=use)
         worker.start()
         worker.join()
     """,
     [START, STOP],
     {"other thread": "a tarvikd.Device is used only from the thread that opened it: "
                      "the library takes all its calls from one thread"}),
]


@pytest.mark.parametrize("body,calls,found", [s[1:] for s in SESSIONS],
                         ids=[s[0] for s in SESSIONS])
def test_session(tmp_path, body, calls, found):
    child = run(body, tmp_path)
    assert child.status == 0, child.stderr
    assert child.calls == calls
    assert child.out == found
    # Only the dropped device may warn, and the child catches that warning.
    assert child.stderr == ""
