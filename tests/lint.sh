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
for tool in run-clang-tidy clang-tidy clazy-standalone; do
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
files="^$src/(bench|check|controls|device|python|reader|tests|ui)/.*\\.cpp\$"
# The one header filter, kept in .clang-tidy, serves clazy too.
headers=$(sed -n "s/^HeaderFilterRegex: *'\\(.*\\)'\$/\\1/p" "$src/.clang-tidy")
[ -n "$headers" ] || { echo "lint: no HeaderFilterRegex in .clang-tidy" >&2; exit 1; }
mapfile -t sources < <(grep -oE "\"file\": *\"[^\"]+\"" "$build/compile_commands.json" |
    sed 's/.*"\([^"]*\)"$/\1/' | grep -E "$files" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "lint: no sources found in the build" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jobs=$(nproc)

# clang-tidy exits non-zero on any finding (.clang-tidy makes them errors)
# and when it cannot compile a file.
run-clang-tidy -p "$build" -j "$jobs" -quiet "$files" >"$out/tidy" 2>&1
tidy=$?

# clazy reports findings as warnings and exits non-zero when it fails to run.
printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$jobs" -n 4 clazy-standalone -p "$build" --checks=level1 \
        --header-filter="$headers" --ignore-dirs=_autogen >"$out/clazy" 2>&1
clazy=$?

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
echo "lint: ${#sources[@]} files, $findings findings, clang-tidy status $tidy, clazy status $clazy"
[ "$findings" = 0 ] && [ "$tidy" = 0 ] && [ "$clazy" = 0 ]
