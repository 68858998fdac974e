#!/usr/bin/env bash
# Two builds' benchmarks measured side by side on a shared, noisy machine:
# the same benchmarks of BEFORE and AFTER (two torveld-bench binaries) run in
# turn, ROUNDS times, the order swapped every round, so that both see the
# same load. Each run reports every benchmark's median over its own
# repetitions; per round the ratio AFTER / BEFORE is taken, and the table
# gives, per benchmark, the median of the rounds' medians for both, and the
# median, least and greatest of the rounds' ratios.
#
#   bench/side_by_side.sh BEFORE AFTER [FILTER] [ROUNDS] [FLAG...]
#
# FILTER is a --benchmark_filter regular expression (default, or when
# empty: the figures of the performance table in docs/performance.md), ROUNDS defaults to
# 7, and any FLAGs go to both binaries (--benchmark_min_time=0.01, say).
# Times are wall clock (real_time), in each benchmark's own unit.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
before=$1
after=$2
filter=${3:-'BM_(BuildTables|RenderView|RenderViewReference|RenderViewFast|CastView(Reference|Fast)|PaintSlices(Reference|Fast)|StepPerKey|StartUpToFirstFrame|WalkOf5000Keys/frames:0)/'}
rounds=${4:-7}
flags=("${@:5}")

results=$(mktemp)
trap 'rm -f "$results"' EXIT

run() {  # which binary, round
  # JSON rather than CSV: the CSV reporter stops at a benchmark whose
  # counters the first one reported lacks. One field a line; a benchmark's
  # name comes before its times.
  "$2" --benchmark_filter="$filter" --benchmark_format=json "${flags[@]}" 2>/dev/null |
    awk -v who="$1" -v round="$3" '
      function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line); return line }
      /^ *"name":/ { name = value($0) }
      /^ *"real_time":/ { time = value($0) }
      /^ *"time_unit":/ && name ~ /_median$/ {
        n = name; sub(/\/repeats:[0-9]+/, "", n); sub(/_median$/, "", n)
        print who, round, n, time + 0, value($0)
      }' >>"$results"
}

for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then
    run before "$before" "$r"
    run after "$after" "$r"
  else
    run after "$after" "$r"
    run before "$before" "$r"
  fi
  echo "round $r of $rounds done" >&2
done

awk '
  function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; ++i) sorted[i] = list[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) {
      t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
    }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  {
    key = $3 SUBSEP $2
    time[$1, key] = $4
    unit[$3] = $5
    if (!($3 in seen)) { seen[$3] = 1; order[++names] = $3 }
    rounds[$3, $2] = 1
  }
  END {
    printf "%-42s %12s %12s %8s %17s\n", "benchmark", "before", "after", "ratio", "ratio range"
    for (k = 1; k <= names; ++k) {
      name = order[k]; n = 0
      for (r = 1; r <= 1000; ++r) {
        key = name SUBSEP r
        if (!(("before", key) in time) || !(("after", key) in time)) continue
        ++n
        b[n] = time["before", key]; a[n] = time["after", key]; q[n] = a[n] / b[n]
        if (n == 1 || q[n] < low) low = q[n]
        if (n == 1 || q[n] > high) high = q[n]
      }
      if (n == 0) continue
      printf "%-42s %9.4g %-2s %9.4g %-2s %8.3f   %.3f .. %.3f\n", name, median(b, n), unit[name],
             median(a, n), unit[name], median(q, n), low, high
    }
  }' "$results"
