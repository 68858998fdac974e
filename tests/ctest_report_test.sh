#!/usr/bin/env bash
# scripts/ctest-report.sh on a small CTest project of its own: a test that
# passes, one Google Test skips with its reason, one that skips by its exit
# status, a disabled one, one whose name is far wider than a line, a suite
# the configuration left out; then the same with a failing test. Every line
# at most 120 characters, every skipped test named with its reason, the left
# out suite with its packages, CTest's summary kept, its status passed on.
#
# Usage: ctest_report_test.sh SOURCE_DIR
set -euo pipefail
report=$1/scripts/ctest-report.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "ctest report test: $*" >&2; exit 1; }

long=Params/AVeryLongSuiteNameForTheTest.ATestWhoseNameIsLongEnoughToOverflowTheLineOfCTestOutput
long+=/WithAnEvenLongerCaseNameThatGoesOnAndOnPastAnyReasonableWidthOfATerminalLine
make_project() {  # DIR FAILING(0/1)
  mkdir -p "$1"
  cat >"$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(report_fixture NONE)
enable_testing()
add_test(NAME Suite.SkipsWithAReason
         COMMAND sh -c "echo 'x_test.cpp:3: Skipped'; echo 'cannot run as nobody'; echo; echo '[  SKIPPED ] Suite.SkipsWithAReason (0 ms)'")
set_tests_properties(Suite.SkipsWithAReason PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
add_test(NAME $long COMMAND true)
add_test(NAME skips_by_status COMMAND sh -c "echo starting; echo no tmux here; exit 77")
set_tests_properties(skips_by_status PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME turned_off COMMAND true)
set_tests_properties(turned_off PROPERTIES DISABLED ON)
add_test(NAME passes COMMAND sh -c "exit \$((1 - 1 + $2))")
file(WRITE \${CMAKE_BINARY_DIR}/tests-not-registered.txt "window_test\\txvfb xauth xdotool\\nterminal_suspend_test\\ttmux\\n")
CMAKE
  cmake -S "$1" -B "$1/build" >"$1/configure.log" 2>&1 || fail "the fixture does not configure: $(cat "$1/configure.log")"
}

# name | failing | expected status | lines that must appear (| between)
cases=(
  "all pass|0|0|Skipped, 3 tests:|  Suite.SkipsWithAReason: cannot run as nobody|  skips_by_status: no tmux here|  turned_off: disabled|Not registered, 2 suites (install the packages, then run ./test again):|  window_test: apt-get install xvfb xauth xdotool|  terminal_suspend_test: apt-get install tmux|100% tests passed, 0 tests failed out of 4"
  "one fails|1|8|  Suite.SkipsWithAReason: cannot run as nobody|75% tests passed, 1 tests failed out of 4|The following tests FAILED:"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a field <<<"$entry"
  name=${field[0]}
  dir=$work/${name// /-}
  make_project "$dir" "${field[1]}"
  status=0
  "$report" "$dir/build" -j2 >"$dir/out" 2>&1 || status=$?
  [ "$status" -eq "${field[2]}" ] || fail "$name: status $status, not ${field[2]}: $(cat "$dir/out")"
  for expected in "${field[@]:3}"; do
    grep -qxF -- "$expected" "$dir/out" || fail "$name: no line '$expected' in: $(cat "$dir/out")"
  done
  wide=$(awk 'length($0) > 120' "$dir/out")
  [ -z "$wide" ] || fail "$name: lines wider than 120: $wide"
  # The wide name is shortened, not lost: its start and end are there.
  grep -q "Params/AVeryLongSuiteName.*PastAnyReasonableWidthOfATerminalLine *Passed" "$dir/out" ||
    fail "$name: the long name's result line is gone: $(cat "$dir/out")"
  # CTest's summary closes the output, its own list of skipped tests replaced.
  ! grep -q 'The following tests did not run' "$dir/out" || fail "$name: CTest's skip list is still there"
  last=$(grep -E '^[0-9]+% tests passed' "$dir/out")
  [ "$(grep -nE '^[0-9]+% tests passed' "$dir/out" | cut -d: -f1)" -gt "$(grep -n '^Skipped' "$dir/out" | cut -d: -f1)" ] ||
    fail "$name: '$last' comes before the notes"
done
# Nothing skipped or left out says so.
dir=$work/clean
mkdir -p "$dir"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(clean NONE)\nenable_testing()\nadd_test(NAME passes COMMAND true)\n' \
  >"$dir/CMakeLists.txt"
cmake -S "$dir" -B "$dir/build" >/dev/null 2>&1
"$report" "$dir/build" >"$dir/out" 2>&1 || fail "clean: failed: $(cat "$dir/out")"
for expected in "Skipped: none." "Not registered: none; every suite is in." \
  "100% tests passed, 0 tests failed out of 1"; do
  grep -qxF "$expected" "$dir/out" || fail "clean: no line '$expected' in: $(cat "$dir/out")"
done
echo "ctest report test: passed"
