#!/usr/bin/env bash
# ./run from somewhere else than the repository: its relative paths resolve
# where the user stands, and -C DIR shows DIR instead of the sample world.
# The build is used as it is (TORVELD_SKIP_BUILD=1).
#
# Usage: run_script_test.sh REPOSITORY BUILD_DIR
set -euo pipefail
repo=$(realpath "$1")
export TORVELD_BUILD_DIR=$(realpath "$2") TORVELD_SKIP_BUILD=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "run script test: $*" >&2; exit 1; }

cd "$work"
# The sample world, frames written here.
"$repo/run" --headless --keys 8 --frames out </dev/null >run.log 2>&1 || fail "./run failed: $(cat run.log)"
[ -f out/frame-00001.png ] || fail "--frames out did not land in the caller's directory"
[ ! -e "$repo/out" ] || fail "--frames out landed in the repository"

# A world of our own, named relatively: a different palette shows.
"$TORVELD_BUILD_DIR/torveld-tool" sample mine >/dev/null
head -c 768 /dev/zero >mine/TEXTURE.PAL.new && mv mine/TEXTURE.PAL.new mine/TEXTURE.PAL
for option in "-C mine" "-Cmine" "--directory mine" "--directory=mine"; do
  rm -rf own
  # shellcheck disable=SC2086
  "$repo/run" --headless $option --keys 8 --frames own </dev/null >run.log 2>&1 ||
    fail "./run $option failed: $(cat run.log)"
  [ -f own/frame-00001.png ] || fail "./run $option wrote no frames here"
  cmp -s own/frame-00001.png out/frame-00001.png && fail "./run $option showed the sample world"
done
echo "run script test: passed"
