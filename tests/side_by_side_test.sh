#!/usr/bin/env bash
# bench/side_by_side.sh, docs/performance.md's way of measuring two builds against
# each other, on the build's own torveld-bench as both builds: every round
# runs, each benchmark the filter names gets its row with both medians and
# a ratio whose median lies within its range, and a binary that cannot run
# fails the script instead of giving a table without it.
#
# Usage: side_by_side_test.sh SOURCE_DIR TORVELD_BENCH
set -euo pipefail
script=$(realpath "$1")/bench/side_by_side.sh
bench=$(realpath "$2")
failures=0
fail() { echo "side by side test: $*" >&2; failures=$((failures + 1)); }

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
if ! "$script" "$bench" "$bench" 'BM_(ApplyMove|BuildTables)/' 3 --benchmark_min_time=0.01 \
  >"$out" 2>"$err"; then
  fail "the script failed: $(cat "$err")"
fi
[ "$(grep -c '^round [0-9] of 3 done$' "$err")" = 3 ] || fail "not every round ran: $(cat "$err")"
for name in BM_ApplyMove BM_BuildTables; do
  row=$(grep "^$name " "$out" || true)
  if [ -z "$row" ]; then
    fail "no row for $name: $(cat "$out")"
    continue
  fi
  # name, before, unit, after, unit, ratio, low, "..", high
  read -r _ before _ after _ ratio low _ high <<<"$row"
  awk -v b="$before" -v a="$after" -v r="$ratio" -v l="$low" -v h="$high" \
    'BEGIN { exit !(b > 0 && a > 0 && l > 0 && l <= r && r <= h) }' ||
    fail "$name: the row does not add up: $row"
done
[ "$(grep -c '^BM_' "$out")" = 2 ] || fail "rows for benchmarks the filter leaves out: $(cat "$out")"

if "$script" /nonexistent/torveld-bench "$bench" 'BM_ApplyMove/' 1 >/dev/null 2>&1; then
  fail "a BEFORE binary that does not exist went unnoticed"
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "side by side test: passed"
