#!/usr/bin/env bash
# The real window on a virtual X server: torveld --integer-scaling opens its
# window at a whole-multiple size, keys arrive through the X server as a
# user's would, and the window's picture must equal, pixel for pixel, the
# headless frame of the same keys enlarged by the same whole factors, with
# the letterbox black. Print Screen must save the screen as it is shown.
# With a pipe that never ends on standard input (as IDEs, launchers and
# scripts start programs) the window's own keys and its close button must
# still end the run, with status 0.
#
# Usage: window_test.sh TORVELD CLOSE_WINDOW [TORVELD_TOOL]
# Needs Xvfb, xdotool and ImageMagick. Every wait has a limit.
set -euo pipefail

if [ -z "${TORVELD_WINDOW_TEST_DISPLAY:-}" ]; then
  export TORVELD_WINDOW_TEST_DISPLAY=1
  # An X server of its own, which numbers itself apart from those of the
  # tests run beside it.
  exec timeout 240 "$(dirname "$0")/helpers/xvfb.sh" 1920x1280x24 "$0" "$@"
fi

torveld=$(realpath "$1")
close_window=$(realpath "$2")
tool=${3:+$(realpath "$3")}
work=$(mktemp -d)
window_pid=
feeder_pid=
cleanup() {
  if [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null; then kill "$window_pid"; fi
  if [ -n "$feeder_pid" ] && kill -0 "$feeder_pid" 2>/dev/null; then kill "$feeder_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window test: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# --- the world ---------------------------------------------------------------
world=$work/world
mkdir -p "$world"
if [ -z "$tool" ] || ! "$tool" sample "$world" >"$work/tool.log" 2>&1; then
  # A small world of our own: a walled 16 x 16 map with a few pillars,
  # patterned textures, and a palette of ramps.
  (cd "$world" && perl -e '
    my @rows = ("1111111111111111", "1000000000000001", "1022000000300001",
                "1020000000300001", "1000000A00000001", "1000000000000001",
                "1000040000000001", "1000040000550001", "1000000000000001",
                "1000000000000001", "1066000000000001", "1000000000000001",
                "1000000300000001", "1000000300000001", "1000000000000001",
                "1111111111111111");
    open my $map, ">", "MAP.DAT" or die; binmode $map;
    print $map map { "$_\r\n" } @rows;
    open my $tex, ">", "TEXTURE.DAT" or die; binmode $tex;
    print $tex "\xFD\x00\x00\x00\x00\x00\xE0";
    for my $i (0 .. 57343) {
      my ($t, $c, $r) = (int($i / 4096), int(($i % 4096) / 64), $i % 64);
      print $tex chr(16 + (($t * 16 + (($c ^ $r) & 15)) % 224));
    }
    open my $pal, ">", "TEXTURE.PAL" or die; binmode $pal;
    for my $i (0 .. 255) { print $pal chr($i % 64), chr((($i * 3) >> 2) % 64), chr((255 - $i) >> 2); }
  ') || fail "cannot make the fixture world"
fi

# --- the headless frames of the same keys --------------------------------------
timeout 60 "$torveld" --headless -C "$world" --frames "$work/frames" --keys 68 \
  </dev/null >"$work/headless.log" 2>&1 || fail "the headless run failed"
for n in 0 1 2; do
  [ -f "$work/frames/frame-0000$n.png" ] || fail "the headless run wrote no frame $n"
done

# The frame as the window must show it: each pixel a block of a x b, centred
# in a black window of the given size.
expect() {  # frame a b window_width window_height out
  convert "$1" -filter point -resize "$((320 * $2))x$((200 * $3))!" \
    -background black -gravity center -extent "$4x$5" "PNG24:$6"
}

# Wait until the window shows `expected`, capturing it again and again.
wait_for_picture() {  # window expected what
  local deadline=$((SECONDS + 20)) difference=
  while [ $SECONDS -lt $deadline ]; do
    if import -window "$1" "PNG24:$work/shot.png" 2>/dev/null; then
      difference=$(compare -metric AE "$work/shot.png" "$2" null: 2>&1 || true)
      [ "$difference" = "0" ] && return 0
    fi
    sleep 0.2
  done
  cp "$work/shot.png" "${TORVELD_WINDOW_TEST_KEEP:-$work}/window-test-failed.png" 2>/dev/null || true
  fail "$3: the window never showed the expected picture (last capture: $difference pixels differ)"
}

# The window of the program started as $window_pid, once it is shown: by
# its title, "Torveld" unless another pattern is given.
find_window() {  # what [title pattern]
  local window='' deadline=$((SECONDS + 20)) title=${2:-'^Torveld$'}
  while [ -z "$window" ] && [ $SECONDS -lt $deadline ]; do
    kill -0 "$window_pid" 2>/dev/null || fail "$1: the program ended before its window"
    window=$(timeout 5 xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] || sleep 0.1
  done
  [ -n "$window" ] || fail "$1: no window appeared"
  echo "$window"
}

# The window's title must become `title` (it changes as notes come).
expect_title() {  # window title what
  local shown='' deadline=$((SECONDS + 10))
  while [ $SECONDS -lt $deadline ]; do
    shown=$(timeout 5 xdotool getwindowname "$1" 2>/dev/null) || true
    [ "$shown" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$3: the window's title is '$shown', not '$2'"
}

# The program started as $window_pid must end, with status 0 (or the one given).
expect_end() {  # what [status]
  local status=0 wanted=${2:-0} deadline=$((SECONDS + 20))
  while kill -0 "$window_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -0 "$window_pid" 2>/dev/null && fail "$1 did not end the program"
  wait "$window_pid" || status=$?
  window_pid=
  [ "$status" -eq "$wanted" ] || fail "$1: the program ended with status $status, not $wanted"
}

# One run: open the window at --scale N, check the picture at start, after
# "6" and after "8", then leave with Escape.
run_window() {  # scale a b window_width window_height
  local scale=$1 a=$2 b=$3 width=$4 height=$5 n
  for n in 0 1 2; do
    expect "$work/frames/frame-0000$n.png" "$a" "$b" "$width" "$height" "$work/expected-$n.png"
  done
  local run=$work/run-$scale
  mkdir -p "$run"
  (cd "$run" && exec "$torveld" -C "$world" --integer-scaling --scale "$scale" \
    </dev/null >"$work/window-$scale.log" 2>&1) &
  window_pid=$!
  local window deadline
  window=$(find_window "scale $scale")
  local geometry
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "${width}x${height}" ] ||
    fail "scale $scale: the window is $geometry, not ${width}x${height}"

  wait_for_picture "$window" "$work/expected-0.png" "scale $scale, start"
  timeout 10 xdotool windowfocus --sync "$window" || fail "scale $scale: cannot focus the window"

  # Print Screen saves the screen as shown, under the next free number.
  timeout 10 xdotool key Print
  timeout 10 xdotool key Print
  deadline=$((SECONDS + 10))
  while [ ! -f "$run/torveld-0001.png" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  for shot in torveld-0000.png torveld-0001.png; do
    [ -f "$run/$shot" ] || fail "scale $scale: Print Screen saved no $shot"
    [ "$(identify -format '%wx%h' "$run/$shot")" = "320x200" ] ||
      fail "scale $scale: $shot is not 320 x 200"
    [ "$(compare -metric AE "$run/$shot" "$work/frames/frame-00000.png" null: 2>&1 || true)" = 0 ] ||
      fail "scale $scale: $shot differs from the screen"
  done

  timeout 10 xdotool key 6
  wait_for_picture "$window" "$work/expected-1.png" "scale $scale, after 6"
  timeout 10 xdotool key 8
  wait_for_picture "$window" "$work/expected-2.png" "scale $scale, after 8"
  timeout 10 xdotool key Escape

  expect_end "scale $scale: Escape"
  echo "window test: scale $scale (pixels $a x $b in ${width}x${height}) passed"
}

# 640 x 480: pixels 2 x 2, letterboxed top and bottom.
run_window 2 2 2 640 480
# 1600 x 1200: pixels 5 x 6, the exact 4:3 shape filling the window.
run_window 5 5 6 1600 1200

# --- a walk recorded in the window, played back headless ------------------------
# The window records the keys a user presses (an arrow key, a backslash, a
# letter and Escape among them) while it writes its frames and its GIF; the
# recording played back headless must give the very same frame files and
# the very same GIF, byte for byte.
# Start the window in `dir` with the arguments and wait for it to show up;
# its id in $window, the program in $window_pid.
window=
start_window() {  # what dir arguments...
  local what=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$torveld" -C "$world" "$@" </dev/null >"$work/$what.log" 2>&1) &
  window_pid=$!
  window=$(find_window "$what")
}

# Press the keys in the window, the last of them Escape, and wait for the
# program to end with status 0.
press_until_the_end() {  # what keys...
  local what=$1 key status=0
  shift
  timeout 10 xdotool windowfocus --sync "$window" || fail "$what: cannot focus the window"
  for key in "$@"; do timeout 10 xdotool key "$key"; done
  local deadline=$((SECONDS + 20))
  while kill -0 "$window_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -0 "$window_pid" 2>/dev/null && fail "$what: Escape did not end the program"
  wait "$window_pid" || status=$?
  window_pid=
  [ "$status" -eq 0 ] || fail "$what: the program ended with status $status"
}

record_round_trip() {
  local run=$work/record
  mkdir -p "$run"
  start_window recording "$run" --record-keys walk.keys --frames shown --gif shown.gif
  # Keys pressed before the first frame would be taken all the same; wait
  # for it so the walk is the one a user sees.
  local deadline=$((SECONDS + 20))
  while [ ! -f "$run/shown/frame-00000.png" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  press_until_the_end recording 8 8 6 Up backslash a 4 4 Escape

  # The bytes of the recording: the keys as taken, the arrow as one key.
  printf '%s\n' '886\x00\x48\\a44\e' >"$work/expected.keys"
  cmp "$run/walk.keys" "$work/expected.keys" ||
    fail "recording: walk.keys is '$(cat "$run/walk.keys")'"

  timeout 60 "$torveld" --headless -C "$world" --keys-file "$run/walk.keys" \
    --frames "$run/played" --gif "$run/played.gif" </dev/null >"$work/played.log" 2>&1 ||
    fail "recording: the headless play-back failed"
  local shown played
  shown=$(find "$run/shown" -mindepth 1 -maxdepth 1 | wc -l)
  played=$(find "$run/played" -mindepth 1 -maxdepth 1 | wc -l)
  [ "$shown" -eq 9 ] || fail "recording: the window drew $shown frames, not 9"
  [ "$played" -eq "$shown" ] || fail "recording: $played frames played back, $shown shown"
  local frame
  for frame in "$run"/shown/*.png; do
    cmp -s "$frame" "$run/played/$(basename "$frame")" ||
      fail "recording: $(basename "$frame") differs between the window and the play-back"
  done
  cmp -s "$run/shown.gif" "$run/played.gif" ||
    fail "recording: the window's GIF differs from the play-back's"
  echo "window test: a walk recorded in the window played back to the same $shown frames and GIF"

  # A key file in the window: its keys, then the window's keyboard goes on.
  printf '88\n' >"$run/start.keys"
  start_window "key file" "$run" --keys-file start.keys --record-keys chained.keys
  press_until_the_end "key file" 6 Escape
  printf '%s\n' '886\e' >"$work/expected.keys"
  cmp "$run/chained.keys" "$work/expected.keys" ||
    fail "key file: the window took '$(cat "$run/chained.keys")'"
  echo "window test: the window's keys went on after the key file's"
}
record_round_trip

# A pipe that stays open on standard input: the window still takes its keys
# and its close request. --keys 6 comes first; then the window's keyboard.
run_with_pipe() {  # how-to-leave
  local how=$1 window n
  for n in 1 2; do
    expect "$work/frames/frame-0000$n.png" 2 2 640 480 "$work/expected-$n.png"
  done
  mkfifo "$work/pipe-$how"
  (cd "$work" && exec "$torveld" -C "$world" --integer-scaling --scale 2 --keys 6 \
    <"$work/pipe-$how" >"$work/pipe-$how.log" 2>&1) &
  window_pid=$!
  # The writer holds the pipe open, writing nothing, for longer than the test.
  sleep 200 >"$work/pipe-$how" &
  feeder_pid=$!
  window=$(find_window "pipe, $how")
  wait_for_picture "$window" "$work/expected-1.png" "pipe, $how, after --keys 6"
  timeout 10 xdotool windowfocus --sync "$window" || fail "pipe, $how: cannot focus the window"
  timeout 10 xdotool key 8
  wait_for_picture "$window" "$work/expected-2.png" "pipe, $how, after 8 in the window"
  case $how in
    escape) timeout 10 xdotool key Escape ;;
    close) "$close_window" "$window" || fail "pipe, close: the close request was not sent" ;;
  esac
  expect_end "pipe, $how"
  kill "$feeder_pid" 2>/dev/null || true
  feeder_pid=
  echo "window test: a pipe on standard input, leaving by $how, passed"
}

run_with_pipe escape
run_with_pipe close

# A run-time error with a window: the report is drawn in the window, legible
# even on the all-black palette that a world without files gets, the key is
# awaited in the window (not on standard input, a pipe here), the terminal
# is told where to press, and the run ends with the error's number, leaving
# no empty palette behind.
run_report() {
  local window empty=$work/empty lit='' deadline
  mkdir -p "$empty"
  mkfifo "$work/pipe-report"
  (cd "$work" && exec "$torveld" -C "$empty" --integer-scaling --scale 2 \
    <"$work/pipe-report" >"$work/report.out" 2>"$work/report.log") &
  window_pid=$!
  sleep 200 >"$work/pipe-report" &
  feeder_pid=$!
  window=$(find_window "report" '^Torveld')
  deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    if import -window "$window" "PNG24:$work/shot.png" 2>/dev/null; then
      lit=$(convert "$work/shot.png" -threshold 0 -format '%[fx:mean>0]' info: 2>/dev/null || true)
      [ "$lit" = 1 ] && break
    fi
    sleep 0.2
  done
  [ "$lit" = 1 ] || fail "report: the window shows no report"
  grep -q 'press a key in the Torveld window' "$work/report.log" ||
    fail "report: the terminal is not told where to press"
  grep -q 'Datei nicht gefunden in Modul TORVELD2' "$work/report.out" ||
    fail "report: no classic report on standard output"
  # A user who started the window from a launcher sees no standard error:
  # the English line is in the title too.
  expect_title "$window" "Torveld: MAP.DAT: No such file or directory (looked in $empty); try: torveld-tool check $empty or torveld-tool sample DIR (a world of your own in DIR)" report
  sleep 0.5
  kill -0 "$window_pid" 2>/dev/null || fail "report: the program did not wait for a key"
  timeout 10 xdotool windowfocus --sync "$window" || fail "report: cannot focus the window"
  timeout 10 xdotool key x
  expect_end "report: a key in the window" 53
  kill "$feeder_pid" 2>/dev/null || true
  feeder_pid=
  [ -z "$(ls -A "$empty")" ] || fail "report: the failed run left $(ls -A "$empty") behind"
  echo "window test: a run-time error's report in the window, its key pressed there, passed"
}

run_report

# The notes a window's user must see without standard error: the empty
# palette that makes everything black, and a Print Screen that was refused;
# a later screenshot that succeeds takes the refusal out of the title again.
run_title_notes() {
  local window unpainted=$work/unpainted shots=$work/shots
  mkdir -p "$unpainted" "$shots"
  cp "$world/MAP.DAT" "$world/TEXTURE.DAT" "$unpainted/"
  (cd "$shots" && exec "$torveld" -C "$unpainted" --integer-scaling --scale 2 \
    </dev/null >"$work/notes.log" 2>&1) &
  window_pid=$!
  window=$(find_window "notes" '^Torveld')
  local palette="Torveld: $unpainted/TEXTURE.PAL was missing and has been created empty: everything will show black"
  expect_title "$window" "$palette" "notes, empty palette"
  timeout 10 xdotool windowfocus --sync "$window" || fail "notes: cannot focus the window"
  # A link to a directory that is not there takes the first number's place:
  # Print Screen is refused, and saves again once the link is gone.
  ln -s "$work/nowhere/shot.png" "$shots/torveld-0000.png"
  timeout 10 xdotool key Print
  expect_title "$window" "Torveld: the screenshot was not saved: cannot create torveld-0000.png: No such file or directory" "notes, refused Print Screen"
  rm "$shots/torveld-0000.png"
  timeout 10 xdotool key Print
  expect_title "$window" "$palette" "notes, Print Screen saved again"
  timeout 10 xdotool key Escape
  expect_end "notes: Escape"
  grep -q 'screenshot was not saved' "$work/notes.log" || fail "notes: standard error was not told"
  [ -f "$shots/torveld-0000.png" ] || fail "notes: the second Print Screen saved nothing"
  echo "window test: the empty palette and a refused Print Screen shown in the title, passed"
}

run_title_notes

# Alt+Enter with no window manager (none runs on this X server): the window
# takes the whole desktop, and the picture is laid out for that size, not
# for the one it had; Alt+Enter again puts it back as it was.
run_fullscreen_toggle() {
  local window geometry
  expect "$work/frames/frame-00000.png" 5 6 1920 1280 "$work/expected-full.png"
  expect "$work/frames/frame-00000.png" 2 2 640 480 "$work/expected-0.png"
  (cd "$work" && exec "$torveld" -C "$world" --integer-scaling --scale 2 \
    </dev/null >"$work/fullscreen.log" 2>&1) &
  window_pid=$!
  window=$(find_window "full screen")
  wait_for_picture "$window" "$work/expected-0.png" "full screen, before"
  timeout 10 xdotool windowfocus --sync "$window" || fail "full screen: cannot focus the window"
  timeout 10 xdotool key alt+Return
  wait_for_picture "$window" "$work/expected-full.png" "full screen, after Alt+Enter"
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "1920x1280" ] || fail "full screen: the window is $geometry, not the desktop"
  timeout 10 xdotool key alt+Return
  wait_for_picture "$window" "$work/expected-0.png" "full screen, after Alt+Enter again"
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "640x480" ] || fail "full screen: back in a window of $geometry, not 640x480"
  timeout 10 xdotool key Escape
  expect_end "full screen: Escape"
  echo "window test: Alt+Enter without a window manager fills the desktop and lays the screen out for it, passed"
}

run_fullscreen_toggle

# --scale larger than the desktop (1920 x 1280 here) is capped, with a note.
run_capped_scale() {
  local window geometry
  (cd "$work" && exec "$torveld" -C "$world" --scale 32 --keys '\e' \
    </dev/null >"$work/capped.log" 2>&1) &
  window_pid=$!
  expect_end "capped scale"
  grep -q -- '--scale 32 does not fit the desktop (1920 x 1280); using 5' "$work/capped.log" ||
    fail "capped scale: no note of the cap"
  echo "window test: --scale beyond the desktop capped with a note, passed"
}

run_capped_scale
