#!/usr/bin/env bash
# Installs the build to a prefix off the usual paths, given at install time,
# and uses it from there: a program compiled and linked through the installed
# pkg-config file, and the installed program started from its menu entry.
#   prefix.sh BUILD_DIR
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/xsession.sh"
. "$here/../e2e/checks.sh"
. "$here/../e2e/drive.sh"
. "$here/entry.sh"

start_x || exit 1
trap stop_x EXIT
prefix=$X_TMP/opt/tarvik
check "cmake --install with a prefix of its own" \
    cmake --install "$build" --prefix "$prefix"

pc=$(find "$prefix" -name tarvikd.pc | head -n1)
check "the pkg-config file is installed" test -n "$pc"
export PKG_CONFIG_PATH=${pc%/*}
check "pkg-config points into the install" \
    same "$prefix/include" "$(realpath -m "$(pkg-config --variable=includedir tarvikd)")"
libdir=$(pkg-config --variable=libdir tarvikd)
# A library built with the sanitizers needs a program built with them.
sanitizers=
ldd "$libdir/libtarvikd.so" | grep -q libasan && sanitizers=-fsanitize=address,undefined
check "a program compiles and links through pkg-config" \
    g++ -std=c++17 $sanitizers -o "$X_TMP/six_calls" "$here/six_calls.cpp" \
    $(pkg-config --cflags --libs tarvikd) -Wl,-rpath,"$libdir"
check "and runs its six calls on the installed library" \
    grep -qP '^(-?[0-9]+\t){6}$' <("$X_TMP/six_calls")
check "the menu entry names the installed program" \
    grep -qx "Exec=$prefix/bin/Tarvik_demo" "$prefix/share/applications/Tarvik_demo.desktop"
check "the installed tarvikd-read reads through the installed library" \
    grep -qP '^(-?[0-9]+\t){6}$' <(env -u LD_LIBRARY_PATH "$prefix/bin/tarvikd-read" -n 1)
check "with its manual page" test -s "$prefix/share/man/man1/tarvikd-read.1"
run_entry "$prefix/share/applications/Tarvik_demo.desktop"
summary
