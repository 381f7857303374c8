#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Corvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF
cmake --build build --target corvane
exec build/src/corvane "$@"
