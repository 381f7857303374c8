#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks that it holds what the
# install rules promise, under /usr, and depends on the packages of the libraries the
# program needs.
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
# Every library the program links comes from a package it depends on; the SVG icon engine,
# a plugin no linker sees, is named by hand.
depends="$(dpkg-deb -f "$deb" Depends)"
depended=$(echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
dpkg-deb -x "$deb" "$work/root"
needed=($(readelf -d "$work/root/usr/bin/corvane" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'))
[ ${#needed[@]} -gt 0 ] || fail "no linked libraries found"
for soname in "${needed[@]}"; do
    owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/[:,].*//' | sort -u)
    [ -n "$owners" ] || fail "no installed package holds $soname"
    grep -qxF "$owners" <<<"$depended" || fail "Depends names none of $owners (for $soname): $depends"
done
grep -qx libqt6svg6 <<<"$depended" || fail "Depends lacks libqt6svg6: $depends"
recommends="$(dpkg-deb -f "$deb" Recommends)"
for p in xdg-utils qt6-wayland; do
    echo "$recommends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx "$p" \
        || fail "Recommends lacks $p: $recommends"
done
echo "package $(basename "$deb"): files and dependencies as promised"
