#!/usr/bin/env bash
# The terminal display (--terminal) in a real terminal, tmux, as a user runs
# it: the cells shown are compared with what libchafa draws for the same
# frame (terminal_cells), in truecolor, 256 and 16 colours, at several sizes,
# after a resize mid-walk and with a terminal too small for the view; the
# frames written beside it are a headless run's for the same keys; every way
# out (Escape, Ctrl-C, Ctrl-D, SIGTERM, SIGHUP) gives the terminal back as it
# was (stty -g, the main screen, the cursor shown, default colours), and so
# does Ctrl-Z until `fg` draws the picture whole again; a run whose pane goes
# away ends; sixel
# and kitty pictures are chafa's own for the frame; and the wrong places
# (standard output not a terminal, an unknown terminal, window options) are
# told.
#
# Usage: terminal_display_test.sh TORVELD TERMINAL_CELLS TORVELD_TOOL
set -euo pipefail
torveld=$(realpath "$1")
cells=$(realpath "$2")
tool=$(realpath "$3")
# shellcheck source-path=SCRIPTDIR source=helpers/tmux.sh
source "$(dirname "$0")/helpers/tmux.sh" "terminal display test"
last_frame() { find "$1" -name 'frame-*.png' | sort | tail -n 1; }

# The pane shows `frame` as chafa draws it at the pane's size in `colours`.
shows_frame() {  # frame colours
  local size
  size=$(pane_value '#{pane_width} #{pane_height}')
  # shellcheck disable=SC2086
  "$cells" expect "$1" $size "$2" $cell >"$work/expected" || return 1
  pane_text -e -N >"$work/capture"
  # shellcheck disable=SC2086
  "$cells" parse $size <"$work/capture" >"$work/shown" 2>"$work/parse-error" || return 1
  cmp -s "$work/expected" "$work/shown"
}
expect_frame() {  # what frame colours
  local deadline=$((SECONDS + 10))
  until shows_frame "$2" "$3"; do
    if [ $SECONDS -ge $deadline ]; then
      cat "$work/parse-error" >&2
      diff "$work/expected" "$work/shown" | head -n 20 >&2
      fail "$1"
    fi
    sleep 0.1
  done
}

"$tool" sample "$work/world" >/dev/null
terminal_start 100 30
type_keys "PS1='$ '" Enter

# Runs torveld --terminal in the pane's shell with the environment and
# options given, the status into $work/status, stty -g before and after.
start_run() {  # environment options...
  local environment=$1 display=--terminal
  shift
  [[ "${1:-}" == --terminal=* ]] && display=$1 && shift
  rm -f "$work/status" "$work/before" "$work/after" "$work/cell"
  # The pixels of a cell, as the pane tells a program in it now.
  type_keys "'$cells' cell >'$work/cell'" Enter
  wait_until "no cell size" test -s "$work/cell"
  cell=$(cat "$work/cell")
  type_keys "clear; stty -g >'$work/before'; env $environment '$torveld' $display -C '$work/world' $*" Enter
  wait_until "the run did not start" sh -c "[ -s '$work/before' ]"
  wait_until "the run did not start" run_started
}
run_started() { ! shell_has_terminal; }
# Once the shell has the terminal back: the status, stty -g, and a marker
# in the terminal's colours. (After Ctrl-C the shell drops the rest of a
# command line: these come on a line of their own.)
finished() { [ -s "$work/after" ]; }
# The run ended with `status`, and the terminal is as it was.
check_restored() {  # how status
  wait_until "$1: the run did not end" shell_has_terminal
  type_keys "echo \$? >'$work/status'; stty -g >'$work/after'; printf 'M%sK\\n' AR" Enter
  wait_until "$1: the shell did not answer" finished
  [ "$(cat "$work/status")" = "$2" ] || fail "$1: status $(cat "$work/status"), not $2"
  cmp -s "$work/before" "$work/after" || fail "$1: stty -g differs after the run"
  [ "$(pane_value '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
  [ "$(pane_value '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is hidden"
  wait_until "$1: no marker" pane_shows MARK -e
  # Printed after the run in the terminal's default colours: no SGR before it.
  pane_text -e | grep -qx 'MARK' || fail "$1: colours not reset after the run"
}
run_pid() {
  local shell
  shell=$(pane_value '#{pane_pid}')
  pgrep -P "$shell" -x torveld
}

# --- the cells, per colour setting and size ------------------------------------
# TERM / COLORTERM / the colours chafa's database gives them / pane size
cases=(
  "TERM=xterm-256color COLORTERM=truecolor|truecolor|100 30"
  "TERM=tmux-256color COLORTERM=|256|80 24"
  "TERM=linux COLORTERM=|16|132 43"
)
for case in "${cases[@]}"; do
  IFS='|' read -r environment colours size <<<"$case"
  terminal_resize "${size% *}" "${size#* }"
  frames_dir="$work/frames-$colours"
  start_run "$environment" --frames "'$frames_dir'"
  wait_until "$colours: no first frame" has_frames "$frames_dir" 1
  expect_frame "$colours: the first frame is not chafa's" "$(last_frame "$frames_dir")" "$colours"
  n=1
  typed=""
  for key in 8 8 6 8 4 2; do
    type_keys "$key"
    typed="$typed$key"
    n=$((n + 1))
    wait_until "$colours: $key drew no frame" has_frames "$frames_dir" $n
  done
  sleep 0.1
  expect_frame "$colours: after the walk the cells are not chafa's" "$(last_frame "$frames_dir")" "$colours"
  if [ "$colours" = truecolor ]; then
    # Resized mid-walk: the picture follows at once, at the new geometry.
    terminal_resize 70 20
    expect_frame "after a resize to 70 x 20" "$(last_frame "$frames_dir")" "$colours"
    type_keys 8
    typed="${typed}8"
    n=$((n + 1))
    wait_until "8 after the resize drew no frame" has_frames "$frames_dir" $n
    expect_frame "a step after the resize" "$(last_frame "$frames_dir")" "$colours"
    # Too small for the view: a message in its place, until it grows.
    terminal_resize 19 12
    wait_until "no message in a terminal too small" pane_shows 'Terminal too small'
    terminal_resize 60 7
    wait_until "no message in a terminal 7 rows tall" pane_shows 'needs 20 x 8 cells'
    terminal_resize 20 8
    expect_frame "grown to 20 x 8 again" "$(last_frame "$frames_dir")" "$colours"
    terminal_resize 100 30
    expect_frame "grown to 100 x 30 again" "$(last_frame "$frames_dir")" "$colours"
  fi
  type_keys Escape
  check_restored "$colours: Escape" 0
  # The frames are the engine's: a headless run of the same keys.
  rm -rf "$work/headless"
  "$torveld" --headless -C "$work/world" --keys "$typed" --frames "$work/headless" </dev/null
  [ "$(frames "$work/headless")" = "$(frames "$frames_dir")" ] ||
    fail "$colours: $(frames "$frames_dir") frames beside the terminal, $(frames "$work/headless") headless"
  for frame in "$work/headless"/frame-*.png; do
    cmp -s "$frame" "$frames_dir/$(basename "$frame")" ||
      fail "$colours: $(basename "$frame") differs from the headless run's"
  done
done
terminal_resize 100 30

# --- every way out gives the terminal back ------------------------------------------
endings=(
  "Ctrl-C|key C-c|130"
  "Ctrl-D|key C-d|0"
  "SIGTERM|signal TERM|143"
  "SIGHUP|signal HUP|129"
)
for ending in "${endings[@]}"; do
  IFS='|' read -r name how status <<<"$ending"
  rm -rf "$work/frames-end"
  start_run "TERM=xterm-256color COLORTERM=truecolor" --frames "'$work/frames-end'"
  wait_until "$name: no first frame" has_frames "$work/frames-end" 1
  type_keys 8
  wait_until "$name: 8 drew no frame" has_frames "$work/frames-end" 2
  [ "$(pane_value '#{alternate_on}')" = 1 ] || fail "$name: not on the alternate screen"
  case $how in
    key*) type_keys "${how#key }" ;;
    signal*) kill -s "${how#signal }" "$(run_pid)" ;;
  esac
  check_restored "$name" "$status"
done

# --- Ctrl-Z and fg: the terminal given back while stopped, the picture whole again ----
rm -rf "$work/frames-stop"
start_run "TERM=xterm-256color COLORTERM=truecolor" --frames "'$work/frames-stop'"
wait_until "Ctrl-Z: no first frame" has_frames "$work/frames-stop" 1
type_keys 6
wait_until "Ctrl-Z: 6 drew no frame" has_frames "$work/frames-stop" 2
type_keys C-z
wait_until "Ctrl-Z did not stop the run" shell_has_terminal
[ "$(pane_value '#{alternate_on}')" = 0 ] || fail "stopped, still on the alternate screen"
[ "$(pane_value '#{cursor_flag}')" = 1 ] || fail "stopped, the cursor is hidden"
rm -f "$work/stopped"
type_keys "stty -g >'$work/stopped'" Enter
wait_until "the shell did not run stty" test -s "$work/stopped"
cmp -s "$work/before" "$work/stopped" || fail "stty -g differs while the run is stopped"
type_keys "clear; fg" Enter
wait_until "fg did not continue the run" run_started
expect_frame "after fg the picture is not drawn whole again" "$(last_frame "$work/frames-stop")" truecolor
type_keys 8
wait_until "after fg, 8 drew no frame" has_frames "$work/frames-stop" 3
expect_frame "a step after fg" "$(last_frame "$work/frames-stop")" truecolor
type_keys Escape
check_restored "Ctrl-Z and fg, then Escape" 0

# --- a lost terminal: its pane goes, the run ends -----------------------------------
tmux -L "$server" new-window -d -n lost \
  "TERM=xterm-256color '$torveld' --terminal -C '$work/world' --frames '$work/frames-lost'"
wait_until "lost terminal: no first frame" has_frames "$work/frames-lost" 1
lost_pid=$(pane_value -t lost '#{pane_pid}')
tmux -L "$server" kill-window -t lost
gone() { ! kill -0 "$lost_pid" 2>/dev/null; }
wait_until "the run went on without its terminal" gone
[ -z "$(find "$work/frames-lost" -name '.*' -type f)" ] || fail "a lost terminal left temporary files"

# --- sixel and kitty: chafa's own picture of the frame --------------------------------
for protocol in sixel kitty; do
  rm -f "$work/stream"
  tmux -L "$server" pipe-pane -o "cat >'$work/stream'"
  start_run "TERM=xterm-256color" "--terminal=$protocol" --frames "'$work/frames-$protocol'"
  wait_until "$protocol: no first frame" has_frames "$work/frames-$protocol" 1
  type_keys 6
  wait_until "$protocol: 6 drew no frame" has_frames "$work/frames-$protocol" 2
  sleep 0.3
  type_keys Escape
  check_restored "$protocol: Escape" 0
  tmux -L "$server" pipe-pane
  # (The pipe's reader may still be writing what it took.)
  for frame in "$work/frames-$protocol"/frame-*.png; do
    # shellcheck disable=SC2086
    wait_until "$protocol: the picture of $(basename "$frame") is not chafa's" \
      "$cells" find "$work/stream" "$frame" 100 30 "$protocol" $cell
  done
done

# --- the wrong places -----------------------------------------------------------------
set +e
"$torveld" --terminal -C "$work/world" >"$work/out" 2>"$work/err" </dev/null
status=$?
set -e
[ $status = 2 ] || fail "standard output a file: status $status, not 2"
grep -q -- "--headless" "$work/err" || fail "standard output a file: --headless not named: $(cat "$work/err")"

for term in dumb no-such-terminal; do
  start_run "TERM=$term" --frames "'$work/frames-$term'"
  wait_until "TERM=$term: no first frame" has_frames "$work/frames-$term" 1
  expect_frame "TERM=$term: not symbols in 16 colours" "$(last_frame "$work/frames-$term")" 16
  type_keys Escape
  check_restored "TERM=$term: Escape" 0
  [ "$(pane_text | grep -c "is not known")" = 1 ] ||
    fail "TERM=$term: not one note"
done

# A run-time error: its report in the picture, its key pressed there; the
# classic report and the English line on the main screen afterwards.
cp -r "$work/world" "$work/broken"
rm "$work/broken/TEXTURE.DAT"
rm -f "$work/status" "$work/before" "$work/after"
type_keys "clear; stty -g >'$work/before'; TERM=xterm-256color '$torveld' --terminal -C '$work/broken'" Enter
wait_until "the failing run did not start" run_started
alternate_screen() { [ "$(pane_value '#{alternate_on}')" = 1 ]; }
wait_until "the report is not in the picture" alternate_screen
# The report drops the keys typed before it asks for one: a key is pressed
# until the run ends (a slow build may take a while to ask), and whatever
# reached the shell after it is wiped from its line.
report_key_ends_run() {
  type_keys x
  sleep 0.5
  shell_has_terminal
}
wait_until "the report's key did not end the run" report_key_ends_run
type_keys C-u
check_restored "a run-time error's key" 53
after_error=$(pane_text)
grep -q "Datei nicht gefunden" <<<"$after_error" ||
  fail "the classic report is not on the main screen"
grep -q "TEXTURE.DAT: No such file or directory" <<<"$after_error" ||
  fail "the English line of the report is not on the main screen"
! grep -q "press a key in" <<<"$after_error" || fail "the report says where to press a key"

start_run "TERM=xterm-256color" --scale 2 --fullscreen
type_keys Escape
check_restored "--scale: Escape" 0
[ "$(pane_text | grep -c 'note: --fullscreen and --scale are for the window; with --terminal they do nothing')" = 1 ] ||
  fail "--scale and --fullscreen: not one note"
echo "terminal display test: passed"
