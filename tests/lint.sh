#!/usr/bin/env bash
# Static analysis of the project's own sources: clang-tidy with the checks in
# .clang-tidy and clazy's level-1 Qt checks. Any finding fails, and so does a
# missing analyser or one that could not run: a lint that checked nothing
# must not pass. A finding that is wrong is suppressed in place, with a
# comment saying why.
#   lint.sh SOURCE_DIR BUILD_DIR (configured with CMAKE_EXPORT_COMPILE_COMMANDS)
set -uo pipefail
src=$(cd "$1" && pwd) || exit 1
build=$(cd "$2" && pwd) || exit 1

missing=()
for tool in run-clang-tidy clang-tidy clazy-standalone python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "lint: not installed: ${missing[*]} (Debian packages clang-tidy and clazy)" >&2
    exit 1
fi
[ -s "$build/compile_commands.json" ] || {
    echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
    exit 1
}

# The project's sources as the build compiles them, not what it generates.
dirs='bench|check|controls|device|faults|io|python|reader|scope|tests|ui'
files="^$src/($dirs)/.*\\.cpp\$"
# The one header filter, kept in .clang-tidy, serves clazy too.
headers=$(sed -n "s/^HeaderFilterRegex: *'\\(.*\\)'\$/\\1/p" "$src/.clang-tidy")
[ -n "$headers" ] || { echo "lint: no HeaderFilterRegex in .clang-tidy" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jobs=$(nproc)

# Each source once: the analysers take every entry the build has for a file,
# and the build compiles some more than once (the one-fault test libraries,
# one source with a macro each; the simulator, shared and static). The
# first entry stands for them. clazy's checks are Qt's, so it gets the
# files that are compiled against Qt.
# The tests and benchmarks run under AddressSanitizer and
# UndefinedBehaviorSanitizer too, which find what clang's path-sensitive
# analyser looks for, where it happens: for them that analyser, the costliest
# of the checks, is left out.
mkdir -p "$out/product" "$out/tests" "$out/qt"
python3 - "$build/compile_commands.json" "$files" "$src" "$out" <<'PY' || exit 1
import json, re, sys
database, pattern, src, out = sys.argv[1:5]
seen, once = set(), []
for entry in json.load(open(database)):
    if re.search(pattern, entry["file"]) and entry["file"] not in seen:
        seen.add(entry["file"])
        once.append(entry)
tests = [e for e in once if re.match(f"{re.escape(src)}/(tests|bench)/", e["file"])]
product = [e for e in once if e not in tests]
qt = [e for e in once if "qt6" in e.get("command", " ".join(e.get("arguments", [])))]
for name, entries in (("product", product), ("tests", tests), ("qt", qt)):
    json.dump(entries, open(f"{out}/{name}/compile_commands.json", "w"))
    open(f"{out}/{name}.files", "w").write("".join(e["file"] + "\n" for e in entries))
PY
mapfile -t product <"$out/product.files"
mapfile -t tests <"$out/tests.files"
mapfile -t qt_sources <"$out/qt.files"
sources=("${product[@]}" "${tests[@]}")
[ ${#product[@]} -gt 0 ] && [ ${#tests[@]} -gt 0 ] && [ ${#qt_sources[@]} -gt 0 ] || {
    echo "lint: no sources found in the build (product ${#product[@]}, tests ${#tests[@]}, Qt ${#qt_sources[@]})" >&2
    exit 1
}

# Both analysers at once, sharing the cores: clang-tidy exits non-zero on any
# finding (.clang-tidy makes them errors) and when it cannot compile a file;
# clazy reports findings as warnings and exits non-zero when it fails to run.
{
    run-clang-tidy -p "$out/product" -j "$jobs" -quiet "$files"
    product_status=$?
    run-clang-tidy -p "$out/tests" -j "$jobs" -quiet -checks='-clang-analyzer-*' "$files"
    tests_status=$?
    exit $((product_status | tests_status))
} >"$out/tidy" 2>&1 &
tidy_pid=$!
printf '%s\0' "${qt_sources[@]}" |
    xargs -0 -P "$jobs" -n 4 clazy-standalone -p "$out/qt" --checks=level1 \
        --header-filter="$headers" --ignore-dirs=_autogen >"$out/clazy" 2>&1
clazy=$?
wait "$tidy_pid"
tidy=$?

findings=$(cat "$out/tidy" "$out/clazy" | grep -cE '(warning|error):')
grep -hE -A3 '(warning|error):' "$out/tidy" "$out/clazy"
if [ "$tidy" != 0 ] && [ "$findings" = 0 ]; then
    echo "lint: clang-tidy failed (status $tidy):" >&2
    tail -n 20 "$out/tidy" >&2
fi
if [ "$clazy" != 0 ] && [ "$findings" = 0 ]; then
    echo "lint: clazy-standalone failed (status $clazy):" >&2
    tail -n 20 "$out/clazy" >&2
fi
echo "lint: ${#sources[@]} files (${#tests[@]} of them tests and benchmarks; clazy: the ${#qt_sources[@]} built against Qt), $findings findings, clang-tidy status $tidy, clazy status $clazy"
[ "$findings" = 0 ] && [ "$tidy" = 0 ] && [ "$clazy" = 0 ]
