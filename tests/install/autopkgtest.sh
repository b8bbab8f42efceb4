#!/usr/bin/env bash
# Runs the packages' own tests (debian/tests) on this machine, as root, on
# the freshly built packages, then purges them and checks that nothing of
# them is left, so the machine is as it was.
#   autopkgtest.sh DEB_DIR   (what ./build.sh package made: *.deb and src/)
set -uo pipefail
debs=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/checks.sh"

packages=(python3-tarvikd tarvikd-tools tarvik-demo tarvik-scope libtarvikd-dev libtarvikd1)
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1
}
trap purge EXIT

# The null runner tests on this machine; the given packages satisfy the
# tests' dependencies on them, the archive the rest.
check "autopkgtest passes on the built packages" \
    autopkgtest --no-built-binaries "$debs"/*.deb "$debs/src" -- null
for p in "${packages[@]}"; do
    check "$p was installed" same "install ok installed" "$(dpkg-query -W -f='${Status}' "$p")"
done

purge
check "purging removes them all" \
    same "" "$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep ' installed$')"
check "and leaves none of their files" \
    same "" "$(ls /usr/bin/Tarvik_demo /usr/bin/tarvikd-check /usr/bin/tarvikd-read \
        /usr/share/applications/Tarvik_demo.desktop /usr/include/tarvikd.h \
        /usr/bin/tarvik-scope /usr/share/applications/tarvik-scope.desktop \
        /usr/lib/*/libtarvikd.so* /usr/lib/*/pkgconfig/tarvikd.pc \
        /usr/lib/python3/dist-packages/tarvikd 2>/dev/null)"
summary
