#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Corvane with its tests in build-test/ and runs
# the whole suite through CTest. Fails when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
