#!/usr/bin/env python3
"""Static analysis of the project's own sources: clang-tidy with the checks in
.clang-tidy and clazy's level-1 Qt checks, each file once.

    lint.py [--generate] SOURCE_DIR BUILD_DIR [FILE...]

With no FILE, every source the build compiles; with FILEs, those sources, and
for a header or a form the sources that include it. --generate first makes
the headers the build generates (forms, moc's) for the targets of the files
linted, for a build that has not made them yet. Any finding fails, and so
does an analyser that could not run: a lint that checked nothing must not
pass. A finding that is wrong is suppressed in place, with a comment saying
why.

A file's result is kept, keyed by what it was made from: the analyser's
version and checks, the compile command, and the content of every file the
build's depfile names for it (the source, our headers, Qt's). An unchanged
file is not analysed again; a file whose depfile is missing or older than the
source always is. The results live in TARVIK_LINT_CACHE, or in the user's
cache folder ($XDG_CACHE_HOME/tarvik-lint), so another checkout of the same
sources shares them. TARVIK_LINT_CACHE=off analyses everything.
"""

import atexit
import concurrent.futures
import hashlib
import json
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

DIRS = "bench|check|controls|device|faults|host|io|python|reader|scope|tests|ui"
# Bump when what a result means changes (how files are analysed, its format).
CACHE_FORMAT = "2"
FINDING = re.compile(r"(warning|error):")


def fail(message):
    print(f"lint: {message}", file=sys.stderr)
    sys.exit(1)


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def tool_version(tool):
    try:
        out = subprocess.run([tool, "--version"], capture_output=True, text=True, check=False)
    except OSError as error:
        fail(f"{tool} could not run: {error}")
    return out.stdout + out.stderr


class Digests:
    """Content digests of files, each read once a run."""

    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                with open(path, "rb") as f:
                    self.known[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                self.known[path] = None
        return self.known[path]


def depfile_paths(entry, args):
    """The files the build's depfile says the object was made from, or None
    when it cannot be trusted (missing, or older than the source)."""
    if "-o" not in args:
        return None
    obj = os.path.join(entry["directory"], args[args.index("-o") + 1])
    depfile = obj + ".d"
    try:
        if os.path.getmtime(depfile) < os.path.getmtime(entry["file"]):
            return None
        text = open(depfile, encoding="utf-8", errors="replace").read()
    except OSError:
        return None
    text = text.replace("\\\n", " ")
    _, _, deps = text.partition(": ")
    # Paths with spaces are escaped as "\ "; ours have none, so split plainly.
    paths = [os.path.normpath(os.path.join(entry["directory"], p)) for p in deps.split()]
    return sorted(set(paths)) if paths else None


class Job:
    def __init__(self, entry, analyser, command, kind):
        self.entry = entry
        self.file = entry["file"]
        self.analyser = analyser  # "clang-tidy" or "clazy"
        self.command = command
        self.kind = kind  # what the summary counts it as
        self.key = None
        self.status = None
        self.output = ""
        self.cached = False
        self.seconds = 0.0


def cache_key(job, src, build, config, digests):
    args = arguments(job.entry)
    deps = depfile_paths(job.entry, args)
    if deps is None:
        return None
    h = hashlib.sha256()

    def add(text):
        h.update(text.encode())
        h.update(b"\0")

    def local(path):
        # The same sources in another checkout or build folder give the same key.
        return path.replace(build, "<build>").replace(src, "<src>")

    add(CACHE_FORMAT)
    add(config)
    # The command less the file and the database's folder, made anew each run.
    command = job.command[:-1]
    at = command.index("-p")
    add(" ".join(local(a) for a in command[:at] + command[at + 2:]))
    add(" ".join(local(a) for a in args if a != job.file))
    add(local(job.file))
    # In the order of their names as written here, the same in any checkout.
    for path in sorted(deps, key=local):
        digest = digests.of(path)
        if digest is None:
            return None
        add(local(path))
        add(digest)
    return h.hexdigest()


def run(job, src, build):
    started = time.monotonic()
    try:
        done = subprocess.run(job.command, capture_output=True, text=True, check=False,
                              errors="replace")
        job.status = done.returncode
        out = done.stdout + done.stderr
    except OSError as error:
        job.status = 127
        out = f"{job.analyser} could not run: {error}\n"
    job.seconds = time.monotonic() - started
    # Paths as in the source tree, whichever checkout the result came from.
    job.output = out.replace(build, "<build>").replace(src, "<src>")
    return job


def includers(src, sources, name):
    """The sources that include the header or form name, directly or through
    our other headers."""
    base = os.path.basename(name)
    stem, ext = os.path.splitext(base)
    wanted = {f"ui_{stem}.h"} if ext == ".ui" else {base}
    pattern = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
    includes = {}
    headers = []
    for folder, folders, files in os.walk(src):
        # Not the build folders' generated headers, nor git's.
        folders[:] = [f for f in folders if not f.startswith(("build", "."))]
        headers += [os.path.join(folder, f) for f in files if f.endswith(".h")]
    for path in list(sources) + headers:
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        includes[path] = {os.path.basename(i) for i in pattern.findall(text)}
    # Widen to every header that includes one already wanted, until none does.
    while True:
        more = {os.path.basename(h) for h in headers if includes.get(h, set()) & wanted}
        if more <= wanted:
            break
        wanted |= more
    return [source for source in sources if includes.get(source, set()) & wanted]


def main():
    argv = sys.argv[1:]
    generate = bool(argv) and argv[0] == "--generate"
    if generate:
        argv = argv[1:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    src = os.path.realpath(argv[0])
    build = os.path.realpath(argv[1])
    named = argv[2:]

    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database) or os.path.getsize(database) == 0:
        fail(f"{database} is missing; configure the build first")
    pattern = re.compile(rf"^{re.escape(src)}/({DIRS})/.*\.cpp$")
    headers = None
    config = open(os.path.join(src, ".clang-tidy"), encoding="utf-8").read()
    for line in config.splitlines():
        m = re.match(r"^HeaderFilterRegex: *'(.*)'$", line)
        if m:
            headers = m.group(1)
    if not headers:
        fail("no HeaderFilterRegex in .clang-tidy")

    # Each source once: the analysers take every entry the build has for a
    # file, and the build compiles some more than once (the one-fault test
    # libraries, one source with a macro each; the simulator, shared and
    # static). The first entry stands for them.
    seen, entries = set(), []
    for entry in json.load(open(database, encoding="utf-8")):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if pattern.match(path) and path not in seen:
            seen.add(path)
            entry = dict(entry, file=path)
            entries.append(entry)

    if named:
        chosen, unknown = [], []
        by_file = {e["file"]: e for e in entries}
        for name in named:
            path = os.path.realpath(name if os.path.isabs(name) else os.path.join(src, name))
            if not os.path.exists(path):
                path = os.path.realpath(name)
            if path in by_file:
                chosen.append(by_file[path])
            elif path.endswith((".h", ".ui")):
                chosen += [by_file[f] for f in includers(src, list(by_file), path)]
            elif path.endswith((".cpp", ".cc")):
                unknown.append(name)
        if unknown:
            fail("not compiled by the build, so not linted: " + " ".join(unknown))
        entries = list({e["file"]: e for e in chosen}.values())
        if not entries:
            print("lint: no source among the files named compiles in the build; nothing to lint")
            return 0
    if not entries:
        fail("no sources found in the build")

    if generate:
        targets = sorted({m.group(1) for e in entries for a in arguments(e)
                          for m in [re.search(r"/([^/]+_autogen)/include$", a)] if m})
        if targets:
            made = subprocess.run(["cmake", "--build", build, "--target", *targets],
                                  capture_output=True, text=True, check=False)
            if made.returncode != 0:
                print(made.stdout + made.stderr, file=sys.stderr)
                fail("the generated headers could not be made (cmake --build)")

    # The analysers take every entry a database has for a file: they get one
    # of the first entries alone.
    once = tempfile.mkdtemp(prefix="tarvik-lint-")
    atexit.register(shutil.rmtree, once, True)
    with open(os.path.join(once, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f)
    tidy_base = ["clang-tidy", "-p", once, "--quiet"]
    jobs = []
    for entry in entries:
        rel = os.path.relpath(entry["file"], src)
        test = re.match(r"(tests|bench)/", rel) is not None
        # The tests and benchmarks run under AddressSanitizer and
        # UndefinedBehaviorSanitizer too, which find what clang's
        # path-sensitive analyser looks for, where it happens: for them that
        # analyser, the costliest of the checks, is left out.
        checks = ["-checks=-clang-analyzer-*"] if test else []
        jobs.append(Job(entry, "clang-tidy", tidy_base + checks + [entry["file"]],
                        "test" if test else "product"))
        # clazy's checks are Qt's: it gets the files compiled against Qt.
        if "qt6" in " ".join(arguments(entry)):
            jobs.append(Job(entry, "clazy", ["clazy-standalone", "-p", once, "--checks=level1",
                                             f"--header-filter={headers}",
                                             "--ignore-dirs=_autogen", entry["file"]], "qt"))

    cache = os.environ.get("TARVIK_LINT_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
        "tarvik-lint")
    use_cache = cache != "off"
    versions = {a: tool_version(t) for a, t in (("clang-tidy", "clang-tidy"),
                                                ("clazy", "clazy-standalone"))}
    digests = Digests()
    pending = []
    for job in jobs:
        if use_cache:
            job.key = cache_key(job, src, build, versions[job.analyser] + config, digests)
        path = job.key and os.path.join(cache, job.key[:2], job.key)
        if path and os.path.exists(path):
            try:
                kept = json.load(open(path, encoding="utf-8"))
                job.status, job.output, job.cached = kept["status"], kept["output"], True
                continue
            except (OSError, ValueError, KeyError):
                pass
        pending.append(job)

    # The costliest first, so that the cores finish together: the product's
    # files under the path-sensitive analyser, then the rest.
    pending.sort(key=lambda j: (j.kind != "product", j.analyser != "clang-tidy"))
    started = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    workers = int(os.environ.get("TARVIK_LINT_JOBS") or os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for job in pool.map(lambda j: run(j, src, build), pending):
            if job.key and job.status in (0, 1):
                # Kept only when the analyser ran to its end; a crash is not a result.
                path = os.path.join(cache, job.key[:2], job.key)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                temp = f"{path}.{os.getpid()}"
                with open(temp, "w", encoding="utf-8") as f:
                    json.dump({"status": job.status, "output": job.output, "file":
                               os.path.relpath(job.file, src), "seconds": job.seconds}, f)
                os.replace(temp, path)
    elapsed = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # The analysers' own time, which a loaded machine does not stretch.
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

    findings = 0
    failed = []
    for job in jobs:
        lines = job.output.replace("<src>", src).replace("<build>", build).splitlines()
        found = [i for i, line in enumerate(lines) if FINDING.search(line)]
        findings += len(found)
        shown = set()
        for i in found:
            shown.update(range(i, min(i + 4, len(lines))))
        for i in sorted(shown):
            print(lines[i])
        if job.status != 0 and not found:
            failed.append(job)
        elif job.analyser == "clazy" and job.status != 0:
            failed.append(job)
    for job in failed:
        rel = os.path.relpath(job.file, src)
        print(f"lint: {job.analyser} failed on {rel} (status {job.status}):", file=sys.stderr)
        tail = job.output.replace("<src>", src).replace("<build>", build).splitlines()[-20:]
        print("\n".join(tail), file=sys.stderr)

    count = lambda kind: len({j.file for j in jobs if j.kind == kind})
    tests = count("test")
    files = len({j.file for j in jobs})
    qt = count("qt")
    cached = sum(j.cached for j in jobs)
    slowest = sorted((j for j in pending), key=lambda j: -j.seconds)[:3]
    print(f"lint: {files} files ({tests} of them tests and benchmarks; clazy: the {qt} built "
          f"against Qt), {findings} findings, {len(failed)} analyser runs failed; "
          f"{len(pending)} of {len(jobs)} runs made in {elapsed:.0f} s ({cpu:.0f} s of CPU), "
          f"{cached} unchanged "
          f"results kept from {cache if use_cache else 'nowhere (cache off)'}")
    if slowest and slowest[0].seconds > 0:
        print("lint: slowest: " + ", ".join(
            f"{os.path.relpath(j.file, src)} ({j.analyser}) {j.seconds:.0f} s" for j in slowest))
    return 0 if findings == 0 and not failed else 1


if __name__ == "__main__":
    sys.exit(main())
