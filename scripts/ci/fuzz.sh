#!/usr/bin/env bash
# The libFuzzer targets (the "fuzz" preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-fuzz/), each run for a bounded time
# on a copy of its seed corpus in fuzz/corpus/, so the repository's corpus
# stays as it is. A crash, a sanitizer report, a broken property, a hang or a
# leak fails the check and leaves the input in build-fuzz/artifacts/.
#
# TORVELD_FUZZ_SECONDS sets each target's time (default 12).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_PACKAGES[@]}" clang-16 libclang-rt-16-dev
jobs=$(torveld_jobs)
seconds=${TORVELD_FUZZ_SECONDS:-12}
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target fuzz-load-map fuzz-load-textures fuzz-load-palette fuzz-walk

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/artifacts
status=0
for target in load_map load_textures load_palette walk; do
  executable=build-fuzz/fuzz-${target//_/-}
  cp -r "fuzz/corpus/$target" "$work/$target"
  echo "--- fuzz-${target//_/-}: ${seconds} s"
  if ! "$executable" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/${target}-" \
      "$work/$target" >"$work/$target.log" 2>&1; then
    status=1
    echo "fuzz-${target//_/-} FAILED:"
    tail -n 60 "$work/$target.log"
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/$target.log" || true
done
exit "$status"
