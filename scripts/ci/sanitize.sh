#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the "asan" preset, into build-asan/). Any report ends the test that made
# it with a failure. The soak runs with fewer keys here: the sanitizers slow
# every frame down several times over.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_PACKAGES[@]}"
jobs=$(torveld_jobs)
cmake --preset asan
cmake --build --preset asan -j "$jobs"
export TORVELD_SOAK_KEYS=${TORVELD_SOAK_KEYS:-50000}
ctest --preset asan -j "$jobs"
# The window test, when this machine can run it, without leak checks: the
# libraries behind the window (D-Bus, X, the video driver) leak at exit.
ctest --preset asan-window -j "$jobs" --no-tests=ignore
