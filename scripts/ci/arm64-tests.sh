#!/usr/bin/env bash
# The whole test suite cross-built for 64-bit ARM (the "aarch64-tests" preset,
# into build-aarch64-tests/) and run under qemu-aarch64, the programs the tests
# start included: the pinned frame hash among them, so the ARM build draws the
# x86-64 build's 12,000 frames.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install_arm64 libgtest-dev:arm64 libgmock-dev:arm64
jobs=$(torveld_jobs)
cmake --preset aarch64-tests >/dev/null
cmake --build --preset aarch64-tests -j "$jobs"
ctest --preset aarch64-tests -j "$jobs"
