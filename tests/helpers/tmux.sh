# Sourced by the tests that run the program in a real terminal, tmux, as a
# user runs it:
#
#   source helpers/tmux.sh "NAME"   # NAME begins each failure's line
#   terminal_start WIDTH HEIGHT     # an interactive bash in a pane that size
#
# It gives `work`, a directory of the test's own, and `server`, a tmux
# server of the test's own (a socket named for this process, so that runs
# beside each other never share one); both go when the test ends. Every wait
# has a limit of ten seconds; a failure says what was waited for and shows
# the pane.
# shellcheck shell=bash
terminal_test_name=$1
work=$(mktemp -d)
server=torveld-terminal-$$
terminal_cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap terminal_cleanup EXIT

fail() {
  echo "$terminal_test_name: $*" >&2
  tmux -L "$server" capture-pane -p >&2 2>/dev/null || true
  exit 1
}
# wait_until WHAT COMMAND...: for at most ten seconds.
# shellcheck source-path=SCRIPTDIR source-path=SCRIPTDIR/.. source=helpers/wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

# The server's one window, the pane WIDTH x HEIGHT cells, bash in it
# without the user's start-up files.
terminal_start() {  # width height
  tmux -L "$server" new-session -d -x "$1" -y "$2" "bash --norc --noprofile -i"
  wait_until "no shell" tmux -L "$server" has-session
}
terminal_resize() { tmux -L "$server" resize-window -x "$1" -y "$2"; }  # width height
type_keys() { tmux -L "$server" send-keys "$@"; }
# A value of the pane's, by tmux's format: '#{pane_width}', '#{alternate_on}'...
pane_value() { tmux -L "$server" display -p "$@"; }
# What the pane shows; with -e, with its colours' escapes.
pane_text() { tmux -L "$server" capture-pane -p "$@"; }
# The pane shows TEXT (a grep pattern) somewhere.
pane_shows() {  # text [capture-pane options...]
  local text=$1 shown
  shift
  shown=$(pane_text "$@") || return 1
  grep -q -- "$text" <<<"$shown"
}
# The pane's shell is in the foreground again: the program it ran has ended
# or stopped.
shell_has_terminal() { [ "$(pane_value '#{pane_current_command}')" = bash ]; }

# The frames a run wrote into DIR so far.
frames() { find "$1" -name 'frame-*.png' 2>/dev/null | wc -l; }
has_frames() { [ "$(frames "$1")" -ge "$2" ]; }  # dir count
