#!/usr/bin/env python3
"""The scope's rooms and the reader kept as they are laid out:
- scope/data/ includes no Qt, and scope/plot/ nothing of scope/live/;
- no part of the scope includes the window's header but the window and main;
- the includes between our names form no circle, in scope/ or in reader/;
- no function in scope/ is over 60 lines (universal-ctags measures them).
Usage: rooms.py SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys

MOST_LINES = 60
root = sys.argv[1]
failures = []


def sources(folder):
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return re.findall(r'^#include\s+([<"])([^>"]+)[>"]', f.read(), re.M)


def unit(path):
    return os.path.splitext(os.path.basename(path))[0]


for path in sources("scope/data"):
    qt = [name for kind, name in includes(path) if kind == "<" and name.startswith("Q")]
    if qt:
        failures.append(f"{path}: data/ includes Qt: {', '.join(qt)}")
live = {unit(p) + ".h" for p in sources("scope/live")}
window = {"ScopeWindow.h"}
for path in sources("scope/plot"):
    crossing = [name for _, name in includes(path) if name in live | window]
    if crossing:
        failures.append(f"{path}: plot/ includes {', '.join(crossing)}")
for folder in ("scope/data", "scope/live", "scope/plot"):
    for path in sources(folder):
        if "ScopeWindow.h" in [name for _, name in includes(path)]:
            failures.append(f"{path}: a part includes the window's header")
for path in sources("scope"):
    if os.path.dirname(path) == os.path.join(root, "scope") and unit(path) not in (
            "ScopeWindow", "main"):
        if "ScopeWindow.h" in [name for _, name in includes(path)]:
            failures.append(f"{path}: a part includes the window's header")


def circles(folder):
    files = list(sources(folder))
    names = {unit(p) for p in files}
    edges = {n: set() for n in names}
    for path in files:
        for _, name in includes(path):
            target = unit(name)
            if name.endswith(".h") and target in names and target != unit(path):
                edges[unit(path)].add(target)
    found = []
    state = {}

    def visit(n, trail):
        state[n] = "open"
        for m in sorted(edges[n]):
            if state.get(m) == "open":
                found.append(" -> ".join(trail[trail.index(m):] + [m]))
            elif m not in state:
                visit(m, trail + [m])
        state[n] = "done"

    for n in sorted(names):
        if n not in state:
            visit(n, [n])
    return found


for folder in ("scope", "reader"):
    for circle in circles(folder):
        failures.append(f"{folder}/: the includes run in a circle: {circle}")

ctags = shutil.which("ctags")
version = subprocess.run([ctags, "--version"], capture_output=True, text=True).stdout if ctags else ""
if "Universal Ctags" not in version:
    failures.append("universal-ctags is not installed: the functions' lengths cannot be measured")
else:
    out = subprocess.run([ctags, "-R", "--languages=C++", "--kinds-C++=f", "--fields=+ne", "-o", "-",
                          os.path.join(root, "scope")], capture_output=True, text=True, check=True)
    measured = 0
    for line in out.stdout.splitlines():
        fields = line.split("\t")
        tags = dict(f.split(":", 1) for f in fields[3:] if ":" in f)
        if "line" in tags and "end" in tags:
            measured += 1
            length = int(tags["end"]) - int(tags["line"]) + 1
            if length > MOST_LINES:
                failures.append(f"{fields[1]}:{tags['line']}: {fields[0]} is {length} lines, "
                                f"more than {MOST_LINES}")
    if measured < 100:
        failures.append(f"ctags measured only {measured} functions in scope/: its answer is unreadable")

for failure in failures:
    print("not ok -", failure)
if failures:
    sys.exit(1)
print("ok - the scope's rooms and the reader's includes are as laid out")
