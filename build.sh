#!/usr/bin/env bash
# Sets up, builds, and then runs the program or its tests, or packages it:
#   ./build.sh run      install what is missing, build, start Tarvik_demo
#   ./build.sh test     install what is missing, build, run every test
#   ./build.sh package  install what is missing, build for /usr and make the
#                       Debian packages in build-deb/, checked with lintian
# Works on Debian 12 as root, or as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")"

what=${1:-}
case "$what" in
run | test | package) ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac

build_packages=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools qt6-wayland libbenchmark-dev
    libx11-dev libxcb1-dev fonts-wine fonts-dejavu-core)
# The end-to-end tests drive the program on a virtual X display, and in
# Weston nested in it, and look at the screen with ImageMagick; the lint
# test runs the static analysers.
test_packages=(xvfb xauth openbox xdotool xclip x11-utils weston xwayland imagemagick
    clang-tidy clazy)

# CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file.
package_packages=(dpkg-dev file lintian)

packages=("${build_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")
[ "$what" = package ] && packages+=("${package_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

if [ "$what" = package ]; then
    # Debian's own build flags, hardening included.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build_dir=${TARVIK_BUILD_DIR:-build-deb}
    cmake -S . -B "$build_dir" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None \
        -DBUILD_TESTING=OFF -DTARVIK_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    cmake --build "$build_dir" -j"$(nproc)"
    cd "$build_dir"
    rm -f ./*.deb
    cpack -G DEB
    lintian --fail-on error,warning ./*.deb
    ls -l ./*.deb
    exit 0
fi

build_dir=${TARVIK_BUILD_DIR:-build}
cmake -S . -B "$build_dir" ${TARVIK_CMAKE_ARGS:-}
cmake --build "$build_dir" -j"$(nproc)"

if [ "$what" = test ]; then
    cd "$build_dir"
    exec ctest --output-on-failure ${TARVIK_CTEST_ARGS:-}
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Tarvik_demo needs a graphical display, and none is set (DISPLAY, WAYLAND_DISPLAY); it is built at $build_dir/ui/Tarvik_demo." >&2
    exit 1
fi
exec "$build_dir/ui/Tarvik_demo"
