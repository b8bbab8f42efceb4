#!/usr/bin/env bash
# Sets up, builds, and then runs the program or its tests, or packages it.
# Works on Debian 12 as root, or as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'TXT'
usage: ./build.sh run|test|package
       ./build.sh lint [FILE...]

  run      install the Debian packages the build needs, if missing; build the
           program alone (build/); start Tarvik_demo on this display
  test     install what the build and the tests need, if missing; build
           everything (build/); run every test with ctest
  package  install the Debian packaging tools, if missing; build the Debian
           packages with dpkg-buildpackage (build-deb/) and check them with
           lintian
  lint     install the analysers, if missing; make the build's generated
           headers (build/); run clang-tidy and clazy on the FILEs named (a
           header or a form: the sources that include it), or else on the
           files changed since main's merge base, committed or not. The
           lint test runs them on every file. A file's result is kept while
           nothing it is made from changes (TARVIK_LINT_CACHE, default
           ~/.cache/tarvik-lint; off to keep none).

Packages are installed with apt-get, through sudo unless run as root; when
another package manager holds the lock, it waits up to five minutes.

Environment:
  TARVIK_BUILD_DIR    build directory (build, or build-deb for package)
  TARVIK_CMAKE_ARGS   extra arguments for cmake's configure step
  TARVIK_CTEST_ARGS   extra arguments for ctest (test)
TXT
}

what=${1:-}
case "$what" in
run | test | package | lint) ;;
-h | --help)
    usage
    exit 0
    ;;
*)
    usage >&2
    exit 2
    ;;
esac
if [ "$what" != lint ] && [ $# -gt 1 ]; then
    echo "build.sh: unexpected argument: $2" >&2
    usage >&2
    exit 2
fi

# The build draws the icon's PNG sizes from its SVG with Qt's SVG image
# plugin (libqt6svg6), tarvik-scope draws its pictures as SVG with Qt's SVG
# module (qt6-svg-dev), and the build makes the Python module with pybind11;
# tarvikd-read writes session files (zip archives) with libzip; the scope's
# spectrum is FFTW's (libfftw3-dev, double precision). Qt's own
# CMake files look for libxkbcommon's, and say so when it is missing.
build_packages=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools qt6-wayland libbenchmark-dev
    libx11-dev libxcb1-dev libwayland-dev libqt6svg6 qt6-svg-dev fonts-wine fonts-dejavu-core libzip-dev
    pybind11-dev python3-dev libxkbcommon-dev libfftw3-dev)
# The end-to-end tests drive the program on a virtual X display (with two
# monitors through xrandr), and in Weston nested in it, and look at the
# screen with ImageMagick, which with xmllint (libxml2-utils) also reads the
# scope's exported pictures; the lint test runs the static analysers;
# sigrok-cli reads back tarvikd-read's session files, unzip their parts; the
# Python module's tests run under pytest and mypy, the spectrum's against
# NumPy's and SciPy's; clang and its runtime build the session reader's
# fuzzer (the sanitizer build's).
test_packages=(xvfb xauth openbox xdotool xclip x11-utils x11-xserver-utils weston xwayland
    imagemagick libxml2-utils clang-tidy clazy universal-ctags sigrok-cli unzip python3-numpy
    python3-scipy python3-pytest python3-mypy clang libclang-rt-14-dev)
# debhelper builds the packages (dh-python and NumPy's helper the Python
# module's), lintian checks them, and autopkgtest runs their tests on the
# installed system.
package_packages=(build-essential debhelper dpkg-dev dh-python python3-numpy lintian autopkgtest)

# ./build.sh lint's analysers, as the lint test's.
lint_packages=(clang-tidy clazy python3)

packages=("${build_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")
[ "$what" = package ] && packages+=("${package_packages[@]}")
[ "$what" = lint ] && packages+=("${lint_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "build.sh: these Debian packages are missing, and installing them needs root:" >&2
            echo "  ${missing[*]}" >&2
            echo "As root, run:" >&2
            echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "then ./build.sh $what again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # Unattended upgrades may hold the package manager's locks for a while
    # after boot: wait for them, up to five minutes. apt-get install waits by
    # itself; apt-get update does not, so it is tried again.
    lock=(-o DPkg::Lock::Timeout=300)
    deadline=$((SECONDS + 300))
    until out=$("${sudo[@]}" apt-get "${lock[@]}" update -q 2>&1); do
        if ! grep -q 'Could not get lock' <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$out" >&2
            exit 1
        fi
        [ -n "${waiting:-}" ] || echo "Waiting for another package manager to finish (up to five minutes) ..."
        waiting=1
        sleep 5
    done
    printf '%s\n' "$out"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -q \
        --no-install-recommends "${missing[@]}"
fi

if [ "$what" = package ]; then
    out=${TARVIK_BUILD_DIR:-build-deb}
    # dpkg-buildpackage writes beside the source tree, so it builds a copy of
    # the sources in $out and the packages land there too.
    rm -rf "$out"
    mkdir -p "$out/src"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            tar --null -T - -cf - | tar -xf - -C "$out/src"
    else
        tar --exclude="./build*" --exclude=./.git -cf - . | tar -xf - -C "$out/src"
    fi
    (cd "$out/src" && dpkg-buildpackage -us -uc -b)
    cd "$out"
    lintian --fail-on error,warning --info ./*.changes
    ls -l ./*.deb
    exit 0
fi

build_dir=${TARVIK_BUILD_DIR:-build}
# shellcheck disable=SC2086 # the extra arguments are words
cmake -S . -B "$build_dir" ${TARVIK_CMAKE_ARGS:-}

if [ "$what" = lint ]; then
    shift
    if [ $# -eq 0 ]; then
        base=$(git merge-base HEAD main 2>/dev/null) || {
            echo "build.sh: no FILE named, and no merge base with main to find the changed files" >&2
            exit 2
        }
        mapfile -t files < <({
            git diff --name-only --diff-filter=d "$base"
            git ls-files --others --exclude-standard
        } | grep -E '\.(cpp|h|ui)$' | sort -u)
        if [ ${#files[@]} -eq 0 ]; then
            echo "lint: no source changed since main's merge base ($(git rev-parse --short "$base"))"
            exit 0
        fi
        echo "lint: the files changed since main's merge base: ${files[*]}"
        set -- "${files[@]}"
    fi
    # The analysers read the headers the build generates (forms, moc's).
    exec bash tests/lint.sh --generate . "$build_dir" "$@"
fi

if [ "$what" = test ]; then
    cmake --build "$build_dir" -j"$(nproc)"
    cd "$build_dir"
    # shellcheck disable=SC2086
    exec ctest --output-on-failure ${TARVIK_CTEST_ARGS:-}
fi

cmake --build "$build_dir" -j"$(nproc)" --target Tarvik_demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Tarvik_demo needs a graphical display, and none is set (DISPLAY, WAYLAND_DISPLAY); it is built at $build_dir/ui/Tarvik_demo." >&2
    exit 1
fi
exec "$build_dir/ui/Tarvik_demo"
