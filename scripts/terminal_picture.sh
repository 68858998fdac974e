#!/usr/bin/env bash
# The README's picture of the terminal display: torveld --terminal on the
# sample world in a real terminal (tmux, 100 x 30, truecolor), a few steps
# in, its cells captured with their colours and drawn as a PNG by the test
# helper terminal_cells (block elements, sextants and box lines as shapes).
#
# Usage: scripts/terminal_picture.sh [BUILD_DIR] [OUT.png]   (default build, docs/terminal.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=${2:-docs/terminal.png}
work=$(mktemp -d)
server=torveld-picture-$$
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/torveld-tool" sample "$work/world" >/dev/null
tmux -L "$server" new-session -d -x 100 -y 30 \
  "TERM=xterm-256color COLORTERM=truecolor '$build/torveld' --terminal -C '$work/world' --frames '$work/frames'"
frames() { find "$work/frames" -name 'frame-*.png' 2>/dev/null | wc -l; }
wait_frames() {
  local deadline=$((SECONDS + 10))
  until [ "$(frames)" -ge "$1" ]; do
    [ $SECONDS -lt $deadline ] || { echo "terminal_picture: no frame $1" >&2; exit 1; }
    sleep 0.05
  done
}
wait_frames 1
n=1
for key in 8 8 8 6 6; do
  tmux -L "$server" send-keys "$key"
  n=$((n + 1))
  wait_frames $n
done
sleep 0.5
tmux -L "$server" capture-pane -e -p -N >"$work/capture"
"$build/terminal_cells" png 100 30 "$out" <"$work/capture"
tmux -L "$server" send-keys Escape
echo "wrote $out"
