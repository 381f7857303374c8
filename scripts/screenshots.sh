#!/usr/bin/env bash
# Regenerates the screenshots in docs/screenshots/: the real windows on the xcb platform
# under Xvfb, showing a made-up list of games in a private temporary data folder.
#   scripts/screenshots.sh [build folder]     (default: build-test, the one of scripts/test.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
shots=(main-window entry-editor event-log)

cmake --build "$build" --target desktop_screenshots corvane
tool="$(find "$build/tests/app" -maxdepth 1 -name desktop_screenshots -type f -perm -u+x)"

work="$(mktemp -d)"
games="$(mktemp -d /tmp/vgaXXXX)" # short, so the list's paths fit their column
trap 'rm -rf "$work" "$games"' EXIT
mkdir -p "$work/home" "$work/data"

# Fixed names for what the windows show: English dates, a home of our own, no user settings.
env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 TZ=Europe/Berlin \
    CORVANE_HOME="$work/data" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
    xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    "$tool" "$games" "$root/docs/screenshots" "${shots[@]}"
echo "wrote ${shots[*]/%/.png} in $root/docs/screenshots"
