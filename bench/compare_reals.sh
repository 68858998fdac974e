#!/usr/bin/env bash
# The view with the software real against the view with the x87's long
# double, side by side on this machine: the release build (build/, x87) and
# the soft-real build (build-soft-real/) take turns, ROUNDS times, each turn
# the median of 10 repetitions of each benchmark. Prints each round and, per
# benchmark, the median time and the median, lowest and highest ratio to the
# x87 build's reference path (RenderViewReference, column by column).
#
#   portable  RenderViewPortable: the portable double walks, the engine's
#             arithmetic for the columns they cannot show exact, painted
#             column by column; the view wherever there is no AVX2
#   reference RenderViewReference: every column in the engine's arithmetic
#
# Usage: bench/compare_reals.sh [ROUNDS]   (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --preset soft-real -DTORVELD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs" --target torveld-bench >/dev/null
cmake --build build-soft-real -j "$jobs" --target torveld-bench >/dev/null

filter='^BM_(RenderView|CastView)(Reference|Portable)/'
# NAME-median microseconds, one per line, from one run of one build.
medians() {  # BUILD_DIR
  "$1/torveld-bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ { gsub(/"/, "", $1); sub(/\/repeats:[0-9]+_median/, "", $1);
                                 print $1, $3 }'
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 1; round <= rounds; round++)); do
  # Alternate which build goes first.
  if ((round % 2)); then order=(build build-soft-real); else order=(build-soft-real build); fi
  for dir in "${order[@]}"; do
    side=x87
    [ "$dir" = build-soft-real ] && side=soft
    medians "$dir" | while read -r name time; do echo "$round $side $name $time"; done >>"$results"
  done
  awk -v r="$round" '$1 == r { printf "round %s: %s %s %.1f us\n", r, $2, $3, $4 }' "$results"
done

echo
echo "medians over $rounds rounds; ratio to the x87 build's BM_RenderViewReference of the same round:"
awk '
  function sort(a, n,   i, j, v) {
    for (i = 2; i <= n; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v }
  }
  { time[$1, $2, $3] = $4; names[$2 " " $3] = 1; rounds[$1] = 1 }
  END {
    for (key in names) {
      split(key, k, " ");
      n = 0; m = 0;
      for (r in rounds) {
        base = time[r, "x87", "BM_RenderViewReference"];
        if ((r, k[1], k[2]) in time && base > 0) {
          t[++n] = time[r, k[1], k[2]];
          q[++m] = time[r, k[1], k[2]] / base;
        }
      }
      sort(t, n); sort(q, m);
      printf "%-5s %-24s %7.1f us   ratio %.2f (%.2f .. %.2f)\n", k[1], k[2],
             t[int((n + 1) / 2)], q[int((m + 1) / 2)], q[1], q[m];
    }
  }' "$results" | sort
