#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks that it holds what the
# install rules promise, under /usr, and names the libraries the program needs.
#   test_desktop_package.sh <build folder> <manifest>
set -euo pipefail
build=$1 manifest=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
debs=("$work"/corvane_*.deb)
[ -f "${debs[0]}" ] || fail "no package was built"
deb=${debs[0]}

diff -u <(sed 's|^|usr/|' "$manifest") \
    <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort) \
    || fail "the package's files differ from $manifest"

[ "$(dpkg-deb -f "$deb" Package)" = corvane ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libqt6network6 libqt6svg6 libgmime-3.0-0 libzip4 libsodium23; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
echo "package $(basename "$deb"): files and dependencies as promised"
