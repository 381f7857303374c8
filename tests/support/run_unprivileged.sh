#!/usr/bin/env bash
# Runs a test binary as an unprivileged user, for tests of what permissions keep out, which
# keep root out of nothing: as it is when not root; as root, as nobody through setpriv, from
# a copy in a folder nobody reaches (the build folder may lie under /root). Fails when a
# test skipped, so the case runs wherever the suite does.
#   run_unprivileged.sh <test binary> [arguments]
set -euo pipefail
binary=$1
shift
command=("$binary")
if [ "$(id -u)" -eq 0 ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work"
    cp "$binary" "$work/"
    command=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work"
             "$work/$(basename "$binary")")
fi
status=0
output="$("${command[@]}" "$@" 2>&1)" || status=$?
echo "$output"
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
    echo "FAIL: a test skipped as $(id -un)" >&2
    exit 1
fi
exit $status
