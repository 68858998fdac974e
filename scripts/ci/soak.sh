#!/usr/bin/env bash
# The soak at full length: one million random keys through the main loop on
# the sample world, one frame each, in the release build that ./test made.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/torveld-tests ] || { source scripts/bootstrap.sh; torveld_build; }
TORVELD_SOAK_KEYS=${TORVELD_SOAK_KEYS:-1000000} \
  build/torveld-tests --gtest_filter='Soak.RandomKeysOnTheSampleWorld'
