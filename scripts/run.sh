#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Corvane in build-run/ and starts it. The
# packages are installed as root (through sudo when needed); the program is built and run
# as the user who started the script, the one behind sudo when started with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
    exec runuser -u "$SUDO_USER" -- env HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" \
        scripts/run.sh "$@"
fi
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF
cmake --build build-run --target corvane
exec build-run/src/corvane "$@"
