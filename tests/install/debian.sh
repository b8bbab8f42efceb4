#!/usr/bin/env bash
# Installs the Debian packages as a user would (apt-get install ./*.deb, as
# root), uses them, and purges them, so that the machine is left as it was:
# the program started from its menu entry with the simulated device from
# libtarvikd1, and a program built against libtarvikd-dev.
#   debian.sh DEB_DIR
set -uo pipefail
debs=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/xsession.sh"
. "$here/../e2e/checks.sh"
. "$here/../e2e/drive.sh"
. "$here/entry.sh"

packages=(tarvik-demo libtarvikd-dev libtarvikd1)
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1
}
start_x || exit 1
trap 'purge; stop_x' EXIT

check "apt-get installs the three packages" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$debs"/*.deb
for p in "${packages[@]}"; do
    check "$p is installed" same "install ok installed" "$(dpkg-query -W -f='${Status}' "$p")"
done
check "the program is on PATH" same /usr/bin/Tarvik_demo "$(command -v Tarvik_demo)"
lib=$(ldd /usr/bin/Tarvik_demo | awk '$1 == "libtarvikd.so.1" { print $3 }')
check "it runs on the library from libtarvikd1" \
    same libtarvikd1 "$(dpkg -S "$(realpath "$lib")" 2>/dev/null | cut -d: -f1)"
check "a program builds against libtarvikd-dev" \
    g++ -std=c++17 -o "$X_TMP/six_calls" "$here/six_calls.cpp" $(pkg-config --cflags --libs tarvikd)
check "and runs" grep -qP '^(-?[0-9]+\t){6}$' <("$X_TMP/six_calls")
run_entry /usr/share/applications/Tarvik_demo.desktop

purge
check "purging removes them all" \
    same "" "$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep ' installed$')"
check "and leaves none of their files" \
    same "" "$(ls /usr/bin/Tarvik_demo /usr/share/applications/Tarvik_demo.desktop /usr/include/tarvikd.h 2>/dev/null)"
summary
