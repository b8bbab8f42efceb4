#!/usr/bin/env bash
# Static analysis of the project's own sources: clang-tidy with the checks in
# .clang-tidy and clazy's level-1 Qt checks. Any finding fails; a finding
# that is wrong is suppressed in place, with a comment saying why.
#   lint.sh SOURCE_DIR BUILD_DIR (configured with CMAKE_EXPORT_COMPILE_COMMANDS)
set -uo pipefail
src=$1
build=$2
headers='/(bench|controls|device|tests|ui)/([a-z]+/)?[A-Za-z]+\.h$'
cd "$src" || exit 1
mapfile -t sources < <(find bench controls device tests ui -name '*.cpp' | sort)
out=$(mktemp)
trap 'rm -f "$out"' EXIT

printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet >>"$out" 2>/dev/null
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 2 clazy-standalone -p "$build" --checks=level1 \
        --header-filter="$headers" --ignore-dirs=_autogen >>"$out" 2>&1

findings=$(grep -cE '(warning|error):' "$out")
grep -E -A3 '(warning|error):' "$out"
echo "lint: ${#sources[@]} files, $findings findings"
[ "$findings" = 0 ]
