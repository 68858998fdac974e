#!/usr/bin/env bash
# Ctrl-Z in a headless run at a real terminal, under an interactive bash in
# tmux, as a user does it: the run stops and the shell gets its terminal
# back; after `fg` the run reads its keys raw again (a key is a frame at once,
# without Enter); Escape ends it with status 0 and `stty -g` is as before.
#
# Usage: terminal_suspend_test.sh TORVELD TORVELD_TOOL
set -euo pipefail
torveld=$(realpath "$1")
tool=$(realpath "$2")
# shellcheck source-path=SCRIPTDIR source=helpers/tmux.sh
source "$(dirname "$0")/helpers/tmux.sh" "terminal suspend test"

"$tool" sample "$work/world" >/dev/null
terminal_start 100 30
type_keys "stty -g >'$work/before'" Enter
wait_until "the shell did not run stty" test -s "$work/before"
type_keys "'$torveld' --headless -C '$work/world' --frames '$work/frames'" Enter
wait_until "no first frame" has_frames "$work/frames" 1
type_keys 8
wait_until "8 drew no frame" has_frames "$work/frames" 2
type_keys C-z
wait_until "Ctrl-Z did not stop the run" pane_shows Stopped
type_keys "stty -g >'$work/stopped'; fg" Enter
wait_until "the shell did not get the terminal" test -s "$work/stopped"
cmp -s "$work/before" "$work/stopped" || fail "the terminal was not as before while the run was stopped"
sleep 0.2
type_keys 6
wait_until "after fg, 6 drew no frame (the terminal is not raw again)" has_frames "$work/frames" 3
type_keys Escape
# Whatever follows ESC at once would make it Alt and a key: wait for the shell.
wait_until "Escape did not end the run" shell_has_terminal
type_keys "echo \$? >'$work/status'; stty -g >'$work/after'" Enter
wait_until "the shell did not run stty" test -s "$work/after"
[ "$(cat "$work/status")" = 0 ] || fail "the run ended with status $(cat "$work/status")"
[ "$(frames "$work/frames")" = 3 ] || fail "$(frames "$work/frames") frames, not 3"
cmp -s "$work/before" "$work/after" || fail "stty -g differs after the run"
echo "terminal suspend test: passed"
