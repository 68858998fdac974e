# Sourced by the test scripts: `wait_until WHAT COMMAND...` runs COMMAND
# until it succeeds, every 50 ms, for at most $wait_seconds seconds (10
# unless the test sets another), and then calls the test's own `fail WHAT`.
# shellcheck shell=bash
wait_until() {  # what command...
  local what=$1 deadline=$((SECONDS + ${wait_seconds:-10}))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.05
  done
}
