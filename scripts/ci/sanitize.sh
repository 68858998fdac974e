#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the "asan" preset, into build-asan/), and on the software real: every real
# is evaluated by the engine's own extended format in software instead of the
# x87's long double, as the ARM and browser builds do, so the pinned frame
# hash and the fast paths' comparisons with the reference run against it here
# too, at native speed (./test runs the same suite on the x87). One build for
# both keeps CI within its time. Any sanitizer report ends the test that made
# it with a failure. The soak and the software real's random comparisons run
# with fewer samples here: the sanitizers slow every step down several times
# over, and ./test runs them in full.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_PACKAGES[@]}"
jobs=$(torveld_jobs)
cmake --preset asan -DTORVELD_SOFT_REAL=ON
cmake --build --preset asan -j "$jobs"
if ! build-asan/torveld --version | grep -q '(reals: software'; then
  echo "error: build-asan/torveld does not evaluate with the software real" >&2
  exit 1
fi
export TORVELD_SOAK_KEYS=${TORVELD_SOAK_KEYS:-50000}
export TORVELD_SOFT_REAL_SAMPLES=${TORVELD_SOFT_REAL_SAMPLES:-200000}
ctest --preset asan -j "$jobs"
# The window tests, when this machine can run them, without leak checks: the
# libraries behind the window (D-Bus, X, the video driver) leak at exit.
ctest --preset asan-window -j "$jobs" --no-tests=ignore
