#!/usr/bin/env bash
# The pictures tarvik-scope exports, as tools outside read them: ImageMagick's
# identify reads the PNG, xmllint finds the SVG well-formed, CH1's trace in it.
#   export_tools.sh TST_SCOPE_EXPORT
set -uo pipefail
test_program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"

missing=()
for tool in identify xmllint; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "not ok - not installed: ${missing[*]} (imagemagick, libxml2-utils)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "the pictures are exported" env TARVIK_PICTURES="$work" "$test_program" picture:png picture:svg
png=$(identify -format '%m %w %h' "$work/view.png" 2>&1)
echo "  identify: $png"
check "identify reads the PNG, over 300 pixels each way" \
    awk -v got="$png" 'BEGIN { split(got, a, " "); exit !(a[1] == "PNG" && a[2] > 300 && a[3] > 300) }'
check "xmllint finds the SVG well-formed" xmllint --noout "$work/view.svg"
ch1=$(xmllint --xpath 'count(//*[local-name()="g"][@fill="#f6d32d"])' "$work/view.svg" 2>&1)
echo "  groups filled in CH1's colour: $ch1"
check "xmllint finds CH1's trace in it" test "${ch1%.*}" -gt 0 2>/dev/null
summary
