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
work=$(mktemp -d)
server=torveld-test-$$
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "terminal suspend test: $*" >&2
  tmux -L "$server" capture-pane -p >&2 2>/dev/null || true
  exit 1
}
# Wait until a command succeeds, for at most ten seconds.
wait_until() {  # what command...
  local what=$1 deadline=$((SECONDS + 10))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.05
  done
}
frames() { find "$work/frames" -name 'frame-*.png' 2>/dev/null | wc -l; }
has_frames() { [ "$(frames)" -ge "$1" ]; }
type_keys() { tmux -L "$server" send-keys "$@"; }

"$tool" sample "$work/world" >/dev/null
tmux -L "$server" new-session -d -x 100 -y 30 "bash --norc --noprofile -i"
wait_until "no shell prompt" tmux -L "$server" has-session
type_keys "stty -g >'$work/before'" Enter
wait_until "the shell did not run stty" test -s "$work/before"
type_keys "'$torveld' --headless -C '$work/world' --frames '$work/frames'" Enter
wait_until "no first frame" has_frames 1
type_keys 8
wait_until "8 drew no frame" has_frames 2
type_keys C-z
wait_until "Ctrl-Z did not stop the run" sh -c "tmux -L '$server' capture-pane -p | grep -q Stopped"
type_keys "stty -g >'$work/stopped'; fg" Enter
wait_until "the shell did not get the terminal" test -s "$work/stopped"
cmp -s "$work/before" "$work/stopped" || fail "the terminal was not as before while the run was stopped"
sleep 0.2
type_keys 6
wait_until "after fg, 6 drew no frame (the terminal is not raw again)" has_frames 3
type_keys Escape
# Whatever follows ESC at once would make it Alt and a key: wait for the shell.
shell_has_terminal() { [ "$(tmux -L "$server" display -p '#{pane_current_command}')" = bash ]; }
wait_until "Escape did not end the run" shell_has_terminal
type_keys "echo \$? >'$work/status'; stty -g >'$work/after'" Enter
wait_until "the shell did not run stty" test -s "$work/after"
[ "$(cat "$work/status")" = 0 ] || fail "the run ended with status $(cat "$work/status")"
[ "$(frames)" = 3 ] || fail "$(frames) frames, not 3"
cmp -s "$work/before" "$work/after" || fail "stty -g differs after the run"
echo "terminal suspend test: passed"
