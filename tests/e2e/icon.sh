#!/usr/bin/env bash
# The window's icon as task bars and window switchers read it, _NET_WM_ICON:
# the program's own drawing, not Qt's placeholder; taken from the installed
# icon theme where it is there, else built in.
#   icon.sh PROGRAM DOUBLE_LIB_DIR ICON_SVG RENDER_ICON
set -uo pipefail
program=$1
double_dir=$2
icon_svg=$3
render_icon=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
. "$here/checks.sh"
. "$here/drive.sh"

trap stop_x EXIT
start_x || exit 1
work=$X_TMP

# An installed theme, with a plain green square in the drawing's place, so
# that what the window shows tells the theme from the built-in icon.
theme=$work/share/icons/hicolor/scalable/apps
mkdir -p "$theme"
cat >"$theme/Tarvik_demo.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><rect width="48" height="48" fill="#00c000"/></svg>
SVG
cmp -s "$icon_svg" "$theme/Tarvik_demo.svg" && { echo "the stand-in must differ" >&2; exit 1; }

# Runs the program with the given data directories and writes the largest
# image of its _NET_WM_ICON as "SIZE" then one ARGB value a line.
icon_of() {
    XDG_DATA_DIRS=$1 LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG=/dev/null \
        "$program" >"$work/app.log" 2>&1 &
    APP=$!
    local id
    id=$(wait_window Form1)
    xprop -id "$id" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr ',' '\n' | tr -d ' ' |
        awk 'NF { v[n++] = $1 }
             END { i = 0; best = -1
                   while (i + 1 < n) { s = v[i] * v[i + 1]; if (v[i] > bw) { bw = v[i]; best = i }
                                       i += 2 + s }
                   if (best < 0) exit 1
                   print v[best]; for (k = 0; k < bw * bw; k++) print v[best + 2 + k] }' \
        >"$work/icon.txt"
    kill "$APP"
    wait "$APP" 2>/dev/null
}

# "R G B A" of the pixel at (X, Y) in the drawing's 48-unit grid.
pixel() {
    awk -v x="$1" -v y="$2" 'NR == 1 { s = $1; px = int(x * s / 48); py = int(y * s / 48); next }
        NR - 2 == py * s + px { a = int($1 / 16777216); r = int($1 / 65536) % 256
                                g = int($1 / 256) % 256; b = $1 % 256; print r, g, b, a; exit }' \
        "$work/icon.txt"
}
colour() { # colour X Y "R G B A": that pixel, each channel within 24
    local got
    got=$(pixel "$1" "$2")
    awk -v a="$3" -v b="$got" 'BEGIN { if (split(b, y, " ") != 4) exit 1; split(a, x, " ")
        for (i = 1; i <= 4; i++) if (x[i] - y[i] > 24 || y[i] - x[i] > 24) exit 1 }' && return 0
    printf '  at %s,%s expected: %s\n  actual:   %s\n' "$1" "$2" "$3" "$got"
    return 1
}

echo "# not installed: the built-in drawing"
icon_of "$work/none"
check "the window has an icon of at least 64 x 64" test "$(head -n1 "$work/icon.txt")" -ge 64
check "its case is the drawing's grey" colour 44 39 "93 102 112 255"
check "its screen is the drawing's near-black" colour 24 34 "29 34 38 255"
check "its record LED is the drawing's red" colour 8.4 39 "229 57 53 255"
check "its corner is transparent" colour 0.3 0.3 "0 0 0 0"

echo "# installed in the hicolor theme as an SVG only: the theme's"
icon_of "$work/share:/usr/share"
check "the icon comes from the theme" colour 24 34 "0 192 0 255"

echo "# installed in the hicolor theme as PNG sizes, as the package does: the theme's"
mkdir -p "$work/png"
sed 's/#00c000/#0000c0/' "$theme/Tarvik_demo.svg" >"$work/png/Tarvik_demo.svg"
"$render_icon" "$work/png/Tarvik_demo.svg" "$work/png/share/icons/hicolor" 16 48 64 ||
    exit 1
icon_of "$work/png/share:/usr/share"
check "the icon comes from the theme's PNG files" colour 24 34 "0 0 192 255"
check "at their largest size" test "$(head -n1 "$work/icon.txt")" -eq 64

summary
