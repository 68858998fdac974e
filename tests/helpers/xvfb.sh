#!/usr/bin/env bash
# xvfb.sh SCREEN COMMAND...: run COMMAND on a virtual X server of its own
# (SCREEN as Xvfb takes it, WIDTHxHEIGHTxDEPTH), ended when COMMAND ends;
# COMMAND finds the server's process in XVFB_PID (to end it under a run).
# The server numbers its display itself (-displayfd: it takes the first
# number no other server holds, atomically), so tests run beside each other
# never race for one; it listens on its local socket only, and it never
# resets when its last client goes (a reset refuses the next window that
# opens while it lasts).
set -euo pipefail
screen=$1
shift
work=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
# The number is written once the server takes connections.
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "xvfb.sh: the X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
number=$(head -n 1 "$work/display")
if ! [[ $number =~ ^[0-9]+$ ]]; then
  echo "xvfb.sh: the X server gave no display number in 10 s" >&2
  exit 1
fi
status=0
DISPLAY=:$number XVFB_PID=$server "$@" || status=$?
exit "$status"
