#!/usr/bin/env bash
# The whole test suite on the software real: the "soft-real" preset (into
# build-soft-real/) evaluates every real with the engine's own extended
# format in software instead of the x87's long double, as the ARM and browser
# builds do, here at native speed; the pinned frame hash and the fast paths'
# comparisons with the reference run against it. Left out: the software
# real's own comparisons with the x87 and MPFR (SoftReal/*), which test the
# same type in both builds, and the README's commands (readme_test), which
# need the benchmarks this build leaves out; ./test runs both.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_PACKAGES[@]}"
started=$SECONDS
jobs=$(torveld_jobs)
cmake --preset soft-real -DTORVELD_BENCHMARKS=OFF >/dev/null
cmake --build --preset soft-real -j "$jobs"
if ! build-soft-real/torveld --version | grep -q '(reals: software'; then
  echo "error: build-soft-real/torveld does not evaluate with the software real" >&2
  exit 1
fi
ctest --preset soft-real -j "$jobs" -E '^(SoftReal/|readme_test$)'
echo "soft-real: built and tested in $((SECONDS - started)) s"
