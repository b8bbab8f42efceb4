#!/usr/bin/env bash
# Started where no display can be used, the program says why in one line on
# standard error and exits 1, rather than Qt aborting with its advice to
# reinstall.
#   platform.sh PROGRAM DOUBLE_LIB_DIR
set -uo pipefail
program=$1
double_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e/xsession.sh"
. "$here/e2e/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An X display number nobody serves, and a runtime directory with no compositor.
n=$(free_display) || exit 1
mkdir -m 700 "$work/runtime"

# case, DISPLAY, WAYLAND_DISPLAY, expected message
while IFS='|' read -r what display wayland message; do
    env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" \
        ${display:+DISPLAY=${display/N/$n}} ${wayland:+WAYLAND_DISPLAY=$wayland} \
        LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG=/dev/null \
        timeout 20 "$program" >"$work/out" 2>"$work/err"
    status=$?
    check "$what: exit status 1" same 1 "$status"
    check "$what: one line on standard error" same 1 "$(wc -l <"$work/err")"
    check "$what: it says why" grep -q "$message" "$work/err"
    check "$what: nothing on standard output" test ! -s "$work/out"
done <<'TABLE'
no display at all|||no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set
a stale DISPLAY, no Wayland|:N||DISPLAY is set but its X server does not answer
a stale DISPLAY and no compositor|:N|wayland-tarvik-none|WAYLAND_DISPLAY is set but its compositor does not answer
TABLE

# The user's own choice that does not open: Qt's account of it, without its
# advice to reinstall, and exit 1 rather than an abort.
env -u WAYLAND_DISPLAY DISPLAY=":$n" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    LD_LIBRARY_PATH="$double_dir" TARVIK_DOUBLE_LOG=/dev/null \
    timeout 20 "$program" >"$work/out" 2>"$work/err"
status=$?
check "QT_QPA_PLATFORM=xcb, a stale DISPLAY: exit status 1" same 1 "$status"
check "QT_QPA_PLATFORM=xcb, a stale DISPLAY: Qt says which platform" grep -q '"xcb"' "$work/err"
check "QT_QPA_PLATFORM=xcb, a stale DISPLAY: no advice to reinstall" \
    test "$(grep -c Reinstalling "$work/err")" = 0

summary
