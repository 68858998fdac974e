#!/usr/bin/env bash
# Every command the README and the documents in docs/ show (their ```sh
# blocks and indented code blocks), run as written, in order, as a reader
# following them would: in one
# scratch directory that holds build/ (the two programs and the benchmarks)
# and a copy of docs/. A command that opens
# a window runs on SDL's offscreen video driver until it is ended with
# SIGTERM (it must still be running then, and end with 143). Commands that
# build, install or serve the project are not run here; each is named below
# with what runs it, and a command the README gains that is in neither
# class fails the test.
#
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "README test: $*" >&2; failures=$((failures + 1)); }

# Commands that this test does not run, by their first words, and what runs
# them instead.
not_here=(
  "./run"                   # builds: tests/run_script_test.sh (the script), .ci/run
  "./test"                  # .ci/run ends with it
  "scripts/build-web.sh"    # scripts/ci/web.sh builds the site the same way
  "cmake"                   # configuring and building: .ci/run; cmake --install: tests/install_test.sh
  "scripts/make-package.sh" # scripts/ci/package.sh runs it in a clean Debian root
  "ctest"                   # .ci/run
  "chromium"                # scripts/ci/web.sh loads ?keys= with --dump-dom the same way
  "bench/side_by_side.sh"   # needs a second build; tests/side_by_side_test.sh runs it
)

# The README is the users' guide, at most 20 KB; internals go into docs/.
size=$(wc -c <"$source_dir/README.md")
[ "$size" -le 20480 ] || fail "README.md is $size bytes, over 20 KB: move internals into docs/"

# The blocks, one command a line, blocks apart by a line "--".
awk '
  /^```sh/ { inside = 1; print "--"; next }
  /^```/ { if (inside) inside = 0; else fenced = !fenced; next }
  inside { print; next }
  !fenced && /^    [^ ]/ { if (!indented) print "--"; indented = 1; sub(/^    /, ""); print; next }
  { indented = 0 }
' "$source_dir/README.md" "$source_dir"/docs/*.md >"$work/blocks"

here=$work/here
mkdir -p "$here/build"
for program in torveld torveld-tool torveld-bench; do
  if [ -x "$build/$program" ]; then ln -s "$build/$program" "$here/build/$program"; fi
done
cp -r "$source_dir/docs" "$here/docs"
block=0 ran=0 windows=0 skipped=0
while IFS= read -r line; do
  if [ "$line" = -- ]; then
    block=$((block + 1))
    continue
  fi
  # A comment after the command is the README's, not the shell's.
  command=$(sed -E 's/[[:space:]]+#[[:space:]].*$//; s/^[[:space:]]*#.*$//' <<<"$line")
  [ -n "${command// /}" ] || continue
  first=${command%% *}
  for prefix in "${not_here[@]}"; do
    if [ "$first" = "$prefix" ]; then
      skipped=$((skipped + 1))
      continue 2
    fi
  done
  case $first in
    build/torveld | build/torveld-tool | printf | ls | build/torveld-bench) ;;
    *) fail "block $block: '$command': neither run here nor named as run elsewhere"; continue ;;
  esac
  if [[ $command == build/torveld-bench* ]]; then
    # Listed, not run: every benchmark the filter names exists.
    filter=$(sed -E "s/.*--benchmark_filter='([^']*)'.*/\1/" <<<"$command")
    listed=$(cd "$here" && build/torveld-bench --benchmark_list_tests --benchmark_filter="$filter") ||
      { fail "'$command': the benchmarks cannot be listed"; continue; }
    names=$(sed -E 's/^BM_\((.*)\)$/\1/' <<<"$filter" | tr '|' '\n')
    while IFS= read -r name; do
      grep -q "^BM_$name" <<<"$listed" || fail "'$command' names BM_$name, which is no benchmark"
    done <<<"$names"
    ran=$((ran + 1))
    continue
  fi
  if [[ $command == build/torveld\ * && $command != *--headless* ]]; then
    # The window, on the offscreen driver, until SIGTERM.
    status=0
    (cd "$here" && SDL_VIDEODRIVER=offscreen timeout --preserve-status -s TERM 2 bash -c "$command" \
      </dev/null >"$work/out" 2>&1) || status=$?
    [ "$status" -eq 143 ] || fail "block $block: '$command' (a window) ended with $status: $(cat "$work/out")"
    windows=$((windows + 1))
    continue
  fi
  status=0
  (cd "$here" && timeout 120 bash -o pipefail -c "$command" </dev/null >"$work/out" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "block $block: '$command' failed ($status): $(cat "$work/out")"
  ran=$((ran + 1))
done <"$work/blocks"

[ "$ran" -ge 12 ] || fail "only $ran commands were found and run (is the README still read right?)"
echo "README test: $ran commands run, $windows windows opened, $skipped run elsewhere"
if [ "$failures" -gt 0 ]; then
  echo "README test: $failures failure(s)" >&2
  exit 1
fi
echo "README test: passed"
