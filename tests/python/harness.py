"""Runs a piece of Python using tarvikd in a child interpreter of its own.

Each child loads its own driver library, so the recording double starts from
nothing and a crash fails one case alone. The child fills the dict `out`,
which comes back as JSON; the double's calls come back from its log.
"""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

# Set by ctest (tests/python/CMakeLists.txt).
DOUBLE_DIR = os.environ["TARVIK_DOUBLE_DIR"]
LIBRARY_DIR = os.environ["TARVIK_LIBRARY_DIR"]
TARVIKD_READ = os.environ["TARVIKD_READ"]

PRELUDE = '''
import json
import numpy as np
import tarvikd

out = {}

def error(e):
    """An exception as the test compares it."""
    seen = {"type": type(e).__name__, "str": str(e), "notes": getattr(e, "__notes__", [])}
    if isinstance(e, tarvikd.DeviceError):
        seen.update(message=e.message, function=e.function, type_name=e.type_name,
                    samples=None if e.samples is None else e.samples.tolist(),
                    samples_dtype=None if e.samples is None else str(e.samples.dtype))
    return seen
'''

EPILOGUE = '''
print("\\n" + json.dumps(out))
'''


@dataclass
class Child:
    out: dict[str, Any]
    calls: list[str]
    stderr: str
    status: int
    stdout: str = field(repr=False, default="")


def child_env(library_dir: str, log: Path | None, faults: str | None,
              pace: str | None = None) -> dict[str, str]:
    """The environment of a child on library_dir; the simulated library keeps
    real time unless pace is "0" (TARVIKD_SIM_PACE)."""
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = library_dir + (
        ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    env.pop("TARVIK_DOUBLE_LOG", None)
    env.pop("TARVIK_DOUBLE_FAULTS", None)
    env.pop("TARVIKD_SIM_PACE", None)
    if pace is not None:
        env["TARVIKD_SIM_PACE"] = pace
    if log is not None:
        env["TARVIK_DOUBLE_LOG"] = str(log)
    if faults is not None:
        env["TARVIK_DOUBLE_FAULTS"] = faults
    return env


def script(body: str) -> str:
    return PRELUDE + textwrap.dedent(body) + EPILOGUE


def read_calls(log: Path) -> list[str]:
    return log.read_text().splitlines() if log.exists() else []


def run(body: str, tmp_path: Path, faults: str | None = None, on_double: bool = True,
        timeout: float = 60, pace: str | None = None) -> Child:
    """Runs body after PRELUDE; on the recording double unless on_double is False."""
    log = tmp_path / "calls"
    log.unlink(missing_ok=True)
    env = child_env(DOUBLE_DIR if on_double else LIBRARY_DIR, log if on_double else None, faults,
                    pace)
    done = subprocess.run([sys.executable, "-c", script(body)], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=timeout)
    last = done.stdout.rstrip("\n").rpartition("\n")[2]
    try:
        out = json.loads(last)
    except json.JSONDecodeError:
        raise AssertionError(f"the child gave no result (status {done.returncode}):\n"
                             f"{done.stdout}\n{done.stderr}") from None
    return Child(out, read_calls(log), done.stderr, done.returncode, done.stdout)


def start(body: str, tmp_path: Path, on_double: bool = True) -> tuple[subprocess.Popen[str], Path]:
    """Starts body without waiting, on the double unless on_double is False;
    returns the child and the double's call log."""
    log = tmp_path / "calls"
    log.unlink(missing_ok=True)
    env = child_env(DOUBLE_DIR, log, None) if on_double else child_env(LIBRARY_DIR, None, None)
    child = subprocess.Popen([sys.executable, "-c", script(body)], env=env, cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return child, log


def result(child: subprocess.Popen[str], timeout: float) -> dict[str, Any]:
    stdout, stderr = child.communicate(timeout=timeout)
    last = stdout.rstrip("\n").rpartition("\n")[2]
    try:
        return dict(json.loads(last))
    except json.JSONDecodeError:
        raise AssertionError(f"the child gave no result (status {child.returncode}):\n"
                             f"{stdout}\n{stderr}") from None


# The code a child runs to be interrupted: body, under Python's own Ctrl+C
# (even where the child was started with SIGINT ignored, as a background job
# of a shell without job control), noting when KeyboardInterrupt came.
INTERRUPTED = """
import signal, time
signal.signal(signal.SIGINT, signal.default_int_handler)
try:
{body}
    out["interrupted"] = False
except KeyboardInterrupt:
    out["interrupted"] = True
    out["at"] = time.monotonic()
"""


def interrupt(body: str, tmp_path: Path, ready: Callable[[], bool],
              on_double: bool = True) -> tuple[dict[str, Any], float]:
    """Runs body (INTERRUPTED), sends it SIGINT once ready() says so, and
    returns what the child found and the seconds from the signal to its
    KeyboardInterrupt (inf when none came)."""
    code = INTERRUPTED.format(body=textwrap.indent(textwrap.dedent(body), "    "))
    child, _ = start(code, tmp_path, on_double)
    try:
        deadline = time.monotonic() + 30
        while not ready():
            assert child.poll() is None, "the child ended before it was ready"
            assert time.monotonic() < deadline, "the child was not ready within 30 s"
            time.sleep(0.01)
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        out = result(child, timeout=30)
    finally:
        child.kill()
        child.wait()
    latency = out["at"] - sent if out.get("interrupted") else float("inf")
    print(f"KeyboardInterrupt {latency * 1000:.1f} ms after SIGINT")
    return out, latency


def default_row(call: int) -> list[int]:
    """Entries 0 to 5 the double writes at its call-th ReadData when given no samples."""
    return [(call * 100 + e) * (-1 if e % 2 else 1) for e in range(6)]
