#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Corvane in build-run/ and starts it. The
# packages are installed as root (through sudo when needed); the program is built and run
# as the user who started the script, the one behind sudo when started with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    # sudo kept DISPLAY; the user's session bus (the keyring) and runtime folder come back.
    home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
    session=(HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER")
    runtime="/run/user/$(id -u "$SUDO_USER")"
    [ ! -d "$runtime" ] || session+=(XDG_RUNTIME_DIR="$runtime")
    [ ! -S "$runtime/bus" ] || session+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus")
    exec runuser -u "$SUDO_USER" -- env "${session[@]}" scripts/run.sh "$@"
fi
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF
cmake --build build-run --target corvane
exec build-run/src/corvane "$@"
