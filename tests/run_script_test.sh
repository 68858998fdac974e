#!/usr/bin/env bash
# ./run from somewhere else than the repository: its relative paths resolve
# where the user stands, and -C DIR shows DIR instead of the sample world
# (on the build as it is, TORVELD_SKIP_BUILD=1). Then ./run's own build into
# a new directory: only the viewer and the tool, a line of progress for the
# build's output (at a terminal too), the log named when the build fails;
# TORVELD_SKIP_BUILD=1 where nothing is built; and the mistakes ./run --web
# refuses before it builds anything.
#
# Usage: run_script_test.sh REPOSITORY BUILD_DIR
set -euo pipefail
repo=$(realpath "$1")
TORVELD_BUILD_DIR=$(realpath "$2")
export TORVELD_BUILD_DIR TORVELD_SKIP_BUILD=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "run script test: $*" >&2; exit 1; }

cd "$work"
# The sample world, frames written here.
"$repo/run" --headless --keys 8 --frames out </dev/null >run.log 2>&1 || fail "./run failed: $(cat run.log)"
[ -f out/frame-00001.png ] || fail "--frames out did not land in the caller's directory"
[ ! -e "$repo/out" ] || fail "--frames out landed in the repository"

# A world of our own, named relatively: a different palette shows.
"$TORVELD_BUILD_DIR/torveld-tool" sample mine >/dev/null
head -c 768 /dev/zero >mine/TEXTURE.PAL.new && mv mine/TEXTURE.PAL.new mine/TEXTURE.PAL
for option in "-C mine" "-Cmine" "--directory mine" "--directory=mine"; do
  rm -rf own
  # shellcheck disable=SC2086
  "$repo/run" --headless $option --keys 8 --frames own </dev/null >run.log 2>&1 ||
    fail "./run $option failed: $(cat run.log)"
  [ -f own/frame-00001.png ] || fail "./run $option wrote no frames here"
  cmp -s own/frame-00001.png out/frame-00001.png && fail "./run $option showed the sample world"
done

# --- the build ./run makes ---------------------------------------------------------
unset TORVELD_SKIP_BUILD
fresh=$work/fresh
status=0
TORVELD_BUILD_DIR=$fresh TORVELD_JOBS=2 "$repo/run" --headless --keys 8 --frames fresh-frames \
  </dev/null >run.log 2>run.err || status=$?
[ "$status" -eq 0 ] || fail "./run into a new build directory failed ($status): $(cat run.err)"
[ -f fresh-frames/frame-00001.png ] || fail "./run's new build did not run the viewer"
for program in torveld torveld-tool; do
  [ -x "$fresh/$program" ] || fail "./run did not build $program"
done
for needless in torveld-tests torveld-bench; do
  [ ! -e "$fresh/$needless" ] || fail "./run built $needless, which only ./test needs"
done
grep -q '^TORVELD_TESTS:BOOL=OFF' "$fresh/CMakeCache.txt" || fail "./run configured the tests"
grep -q 'Building CXX' "$fresh/build.log" || fail "the build's output is not in $fresh/build.log"
grep -qE 'Building CXX|\[ *[0-9]+%\]|warning:' run.err run.log && fail "./run printed the build's output: $(cat run.err)"
if ! grep -qxF "Building the viewer and the tool (log: $fresh/build.log)" run.err ||
  ! grep -qxF "Building the viewer and the tool: done" run.err; then
  fail "./run printed no progress line: $(cat run.err)"
fi
# At a terminal, one line that the progress rewrites in place.
script -qec "TORVELD_BUILD_DIR='$fresh' '$repo/run' --headless --keys 8" /dev/null </dev/null >tty.log 2>&1 ||
  fail "./run at a terminal failed: $(cat tty.log)"
grep -q $'\r\e\[KBuilding the viewer and the tool: done' tty.log || fail "./run at a terminal drew no progress line: $(cat -v tty.log)"

# A build that fails: the end of the log, and its name.
status=0
CXXFLAGS=--no-such-compiler-option TORVELD_BUILD_DIR=$work/broken "$repo/run" --headless \
  </dev/null >run.log 2>run.err || status=$?
[ "$status" -ne 0 ] || fail "./run went on after a failed build"
grep -qF "the whole log is $work/broken/build.log" run.err || fail "./run did not name the log: $(cat run.err)"
[ "$(wc -l <run.err)" -le 25 ] || fail "./run printed $(wc -l <run.err) lines for a failed build"

status=0
TORVELD_JOBS=many TORVELD_BUILD_DIR=$work/jobs "$repo/run" --headless </dev/null >run.log 2>run.err || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'TORVELD_JOBS=many: not a number of jobs' run.err; then
  fail "TORVELD_JOBS=many was taken ($status): $(cat run.err)"
fi

# TORVELD_SKIP_BUILD=1 where nothing is built yet.
status=0
TORVELD_SKIP_BUILD=1 TORVELD_BUILD_DIR=$work/nothing "$repo/run" </dev/null >run.log 2>run.err || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'nothing is built yet' run.err; then
  fail "TORVELD_SKIP_BUILD=1 without a build ended $status: $(cat run.err)"
fi

# ./run --web: mistakes on its command line, refused at once (status 2).
for arguments in "abc" "99999" "80 80" "-C $work/no-such-world" "-C"; do
  status=0
  # shellcheck disable=SC2086
  timeout 20 "$repo/run" --web $arguments </dev/null >run.log 2>run.err || status=$?
  [ "$status" -eq 2 ] || fail "./run --web $arguments ended $status, not 2: $(cat run.err)"
  grep -q '^usage: ./run --web\|not a directory' run.err || fail "./run --web $arguments: $(cat run.err)"
done
echo "run script test: passed"
