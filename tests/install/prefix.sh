#!/usr/bin/env bash
# Installs the build to a prefix off the usual paths, given at install time,
# with a space in it, and uses it from there: a program compiled and linked
# through the installed pkg-config file, and the installed program started
# from its menu entry. Then installs it as to /usr, where the pkg-config file
# must name plain system paths.
#   prefix.sh BUILD_DIR
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/xsession.sh"
. "$here/../e2e/checks.sh"
. "$here/../e2e/drive.sh"
. "$here/entry.sh"

trap stop_x EXIT
start_x || exit 1
prefix="$X_TMP/opt/tarvik demo"
check "cmake --install with a prefix of its own" \
    cmake --install "$build" --prefix "$prefix"

pc=$(find "$prefix" -name tarvikd.pc | head -n1)
check "the pkg-config file is installed" test -n "$pc"
export PKG_CONFIG_PATH=${pc%/*}
# pkg-config escapes a space for a shell, so its answers are read as words.
pc_variable() { eval "set -- $(pkg-config --variable="$1" tarvikd)"; echo "$1"; }
check "pkg-config points into the install" \
    same "$prefix/include" "$(realpath -m "$(pc_variable includedir)")"
libdir=$(pc_variable libdir)
# A library built with the sanitizers needs a program built with them.
sanitizers=
ldd "$libdir/libtarvikd.so" | grep -q libasan && sanitizers=-fsanitize=address,undefined
eval "flags=($(pkg-config --cflags --libs tarvikd))"
check "a program compiles and links through pkg-config" \
    g++ -std=c++17 $sanitizers -o "$X_TMP/six_calls" "$here/six_calls.cpp" \
    "${flags[@]}" -Wl,-rpath,"$libdir"
check "and runs its six calls on the installed library" \
    grep -qP '^(-?[0-9]+\t){6}$' <("$X_TMP/six_calls")
check "the menu entry names the installed program, quoted" \
    grep -qxF "Exec=\"$prefix/bin/Tarvik_demo\"" "$prefix/share/applications/Tarvik_demo.desktop"
check "the installed tarvikd-read reads through the installed library" \
    grep -qP '^(-?[0-9]+\t){6}$' <(env -u LD_LIBRARY_PATH "$prefix/bin/tarvikd-read" -n 1)
check "with its manual page" test -s "$prefix/share/man/man1/tarvikd-read.1"
# The interpreter the module is built for; under the sanitizers, with what
# it must load first (TARVIK_PYTHON_PRELOAD, tests/CMakeLists.txt).
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
module=$(find "$prefix" -name '_tarvikd.*.so' | head -n1)
check "the installed Python module reads through the installed library" \
    env -u LD_LIBRARY_PATH LD_PRELOAD="${TARVIK_PYTHON_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
    PYTHONPATH="${module%/tarvikd/*}" "$python" -c \
    'import tarvikd; d = tarvikd.Device(); assert d.read(3).shape == (3, 6); d.close()'
run_entry "$prefix/share/applications/Tarvik_demo.desktop"

staged=$X_TMP/staged
check "cmake --install as to /usr, into a staging directory" \
    env DESTDIR="$staged" cmake --install "$build" --prefix /usr
pc=$(find "$staged" -name tarvikd.pc | head -n1)
check "there the pkg-config file names /usr" grep -qx 'prefix=/usr' "$pc"
check "so pkg-config leaves the system's include directory off" \
    same "-ltarvikd" "$(PKG_CONFIG_PATH=${pc%/*} pkg-config --cflags --libs tarvikd | xargs)"
check "and the menu entry names /usr/bin/Tarvik_demo" \
    grep -qx "Exec=/usr/bin/Tarvik_demo" "$staged/usr/share/applications/Tarvik_demo.desktop"
summary
