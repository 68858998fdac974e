#!/usr/bin/env bash
# A window whose X server ends under the run (a session that ends, a
# display server that crashes): the run says so and ends with status 1, the
# GIF it was writing is put in place with every frame drawn, the recording
# keeps every key taken and ends its line, and no temporary file is left.
#
# Usage: window_display_lost_test.sh TORVELD TORVELD_TOOL
# Needs Xvfb, xdotool and ImageMagick's identify. Every wait has a limit.
set -euo pipefail

if [ -z "${XVFB_PID:-}" ]; then
  # An X server of its own, on a free display number it chooses itself.
  exec "$(dirname "$0")/helpers/xvfb.sh" 1024x768x24 "$0" "$@"
fi
torveld=$(realpath "$1")
tool=$(realpath "$2")
work=$(mktemp -d)
run_pid=
cleanup() {
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then kill -9 "$run_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window display lost test: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}
# wait_until WHAT COMMAND...: for at most twenty seconds.
wait_seconds=20
# shellcheck source-path=SCRIPTDIR source=helpers/wait.sh
source "$(dirname "$0")/helpers/wait.sh"

"$tool" sample "$work/world" >/dev/null
mkdir "$work/out"

# Two steps from --keys, then a turn from the window's keyboard.
"$torveld" -C "$work/world" --keys 88 --gif "$work/out/walk.gif" \
  --record-keys "$work/out/walk.keys" </dev/null >"$work/run.log" 2>&1 &
run_pid=$!
window=
find_window() {
  window=$(xdotool search --onlyvisible --name '^Torveld$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
wait_until "no window" find_window
recorded() { cat "$work/out/walk.keys" 2>/dev/null; }
stepped() { [ "$(recorded)" = 88 ]; }
wait_until "the --keys steps were not taken" stepped
# A key sent before the window takes keys is lost: sent again until one
# arrives.
turned() {
  [ "$(recorded)" != 88 ] && return 0
  xdotool key --window "$window" 6
  sleep 0.5
  [ "$(recorded)" != 88 ]
}
wait_until "the window took no key" turned
keys=$(recorded)
[[ "$keys" =~ ^886+$ ]] || fail "the recording holds $keys"

kill "$XVFB_PID"
server_gone() { ! kill -0 "$XVFB_PID" 2>/dev/null; }
wait_until "the X server did not end" server_gone
status=0
wait "$run_pid" || status=$?
run_pid=
[ "$status" = 1 ] || fail "the run ended with status $status, not 1"
grep -q "the window's display went away" "$work/run.log" || fail "the run did not say why it ended"
outputs=$(find "$work/out" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
[ "$outputs" = "walk.gif walk.keys " ] || fail "the outputs directory holds: $outputs"
printf '%s\n' "$keys" | cmp -s - "$work/out/walk.keys" || fail "the recording is not $keys and its line end"
frames=$(identify "$work/out/walk.gif" 2>"$work/identify.log" | wc -l)
[ "$frames" = $((${#keys} + 1)) ] || fail "the GIF holds $frames frames, not the $((${#keys} + 1)) drawn"
echo "window display lost test: passed"
