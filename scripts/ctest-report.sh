#!/usr/bin/env bash
# Run CTest on a build and say plainly what it did: every line at most 120
# characters (CTest pads each result line to the longest test name), and at
# the end, before CTest's own summary ("100% tests passed, 0 tests failed out
# of N", which stays as CTest wrote it), every test that was skipped with the
# reason it gave, and every suite the configuration left out with the Debian
# packages that would bring it in (BUILD/tests-not-registered.txt, written
# by tests/CMakeLists.txt). The status is CTest's.
#
# Usage: scripts/ctest-report.sh BUILD_DIR [CTEST_ARGUMENT...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGUMENT...]" >&2; exit 2; }
build=$1
shift
[ -d "$build" ] || { echo "$0: $build: no such build directory" >&2; exit 2; }
width=120
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# A line cut to the width, its end replaced by "...".
fit() {
  local line=$1
  if [ "${#line}" -le "$width" ]; then printf '%s\n' "$line"; else printf '%s...\n' "${line:0:width-3}"; fi
}

# NAME shortened in its middle to at most ROOM characters.
shorten() {
  local name=$1 room=$2
  if [ "${#name}" -gt "$room" ]; then name="${name:0:room/2-2}...${name:${#name}-(room-room/2-1)}"; fi
  printf '%s' "$name"
}

# "N thing" or "N things".
count() { if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 ${2}s"; fi; }

# CTest's lines as they come; its result lines without the padding, a name
# that still does not fit shortened in its middle; from its summary on,
# the lines are kept for the end.
reformat() {
  local line in_summary="" result='^( *[0-9]+/[0-9]+ Test +#[0-9]+: )([^ ]+) \.+(\*\*\*| +)(.*)$'
  local start='^( +Start +[0-9]+: )(.+)$' prefix name status
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -z "$in_summary" ] && [[ $line =~ ^[0-9]+%\ tests\ passed ]]; then in_summary=1; fi
    if [ -n "$in_summary" ]; then
      printf '%s\n' "$line" >>"$summary"
      continue
    fi
    if [[ $line =~ $result ]]; then
      prefix=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
      status=${BASH_REMATCH[3]# }${BASH_REMATCH[4]}
      status=$(tr -s ' ' <<<"$status")
      line="$prefix$(shorten "$name" $((width - ${#prefix} - ${#status} - 1))) $status"
    elif [[ $line =~ $start ]]; then
      prefix=${BASH_REMATCH[1]}
      line="$prefix$(shorten "${BASH_REMATCH[2]}" $((width - ${#prefix})))"
    fi
    while [ "${#line}" -gt "$width" ]; do  # a test's own long line, folded
      printf '%s\n' "${line:0:width}"
      line="  ${line:width}"
    done
    printf '%s\n' "$line"
  done
}

set +e
ctest --test-dir "$build" "$@" 2>&1 | reformat
statuses=("${PIPESTATUS[@]}")
set -e
[ "${statuses[1]}" -eq 0 ] || exit "${statuses[1]}"
ctest_status=${statuses[0]}

# The tests that did not run, from CTest's list; their reasons from the log
# of the run: the lines after Google Test's "Skipped", or else the test's
# last line of output.
skipped=$(sed -nE 's/^[[:space:]]+[0-9]+ - (.+) \((Skipped|Disabled|Not Run)\)$/\1\t\2/p' "$summary")
reasons=$(awk -F '\t' '
  NR == FNR { wanted[$1] = 1; next }
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { output = 1; getline; reason = ""; last = ""; after = 0; next }
  /^<end of output>$/ {
    if (output && (name in wanted)) print name "\t" (reason != "" ? reason : last)
    output = 0; next
  }
  output {
    if (after && ($0 == "" || $0 ~ /^\[  SKIPPED \]/)) after = 0
    else if (after) reason = reason (reason == "" ? "" : " ") $0
    if ($0 ~ /: Skipped$/) after = 1
    if ($0 != "") last = $0
  }
' <(printf '%s\n' "$skipped") "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
not_registered=""
[ -f "$build/tests-not-registered.txt" ] && not_registered=$(cat "$build/tests-not-registered.txt")

if [ -z "$skipped" ]; then
  echo "Skipped: none."
else
  echo "Skipped, $(count "$(wc -l <<<"$skipped")" test):"
  while IFS=$'\t' read -r name kind; do
    reason=$(awk -F '\t' -v name="$name" '$1 == name { print $2; exit }' <<<"$reasons")
    [ "$kind" = Skipped ] || reason="${reason:+$reason; }${kind,,}"
    fit "  $name: ${reason:-no reason given}"
  done <<<"$skipped"
fi
if [ -z "$not_registered" ]; then
  echo "Not registered: none; every suite is in."
else
  echo "Not registered, $(count "$(wc -l <<<"$not_registered")" suite) (install the packages, then run ./test again):"
  while IFS=$'\t' read -r name packages; do
    fit "  $name: apt-get install $packages"
  done <<<"$not_registered"
fi
echo
# CTest's own summary, without its list of the tests that did not run (named
# above with their reasons).
awk '/^The following tests did not run:$/ { skipping = 1; next }
     skipping && /^[[:space:]]+[0-9]+ - / { next }
     { skipping = 0; print }' "$summary" | while IFS= read -r line; do fit "$line"; done
exit "$ctest_status"
