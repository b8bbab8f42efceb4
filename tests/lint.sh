#!/usr/bin/env bash
# Static analysis of the project's own sources (lint.py says how): clang-tidy
# and clazy, each file once, a file's result kept while nothing it was made
# from changes. A missing analyser fails: a lint that checked nothing must
# not pass.
#   lint.sh SOURCE_DIR BUILD_DIR [FILE...]  (the build configured with
#   CMAKE_EXPORT_COMPILE_COMMANDS and its generated headers made)
set -uo pipefail
missing=()
for tool in clang-tidy clazy-standalone python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "lint: not installed: ${missing[*]} (Debian packages clang-tidy and clazy)" >&2
    exit 1
fi
exec python3 "$(dirname "$0")/lint.py" "$@"
