#!/usr/bin/env bash
# The 64-bit ARM build draws the same frames as the x86-64 one.
#
# Cross-builds the viewer and the tool for aarch64 (the "aarch64" preset, into
# build-aarch64/), runs them under qemu-aarch64 and the x86-64 programs of
# build/ natively, on the sample world and on random closed and open worlds,
# each with a random walk, and compares everything the two leave behind: every
# frame as a PNG file, byte for byte (both link the same Debian libpng and
# zlib), the exit status, standard output and standard error, and the tool's
# check and map picture of the world. Exits non-zero on any difference, naming
# the world and the keys; the worlds that differ are kept under
# build-aarch64/compare/.
#
# Usage: scripts/ci/arm64.sh [WORLDS [KEYS [SEED]]]
#   WORLDS random worlds beside the sample world (default 74), KEYS keys per
#   walk (default 300), SEED the seed of the worlds and walks (default 2026).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
random_worlds=${1:-74}
keys_per_walk=${2:-300}
seed=${3:-2026}

started=$SECONDS
source scripts/bootstrap.sh

# The cross compiler, the emulator and the arm64 libraries (multiarch).
torveld_install_arm64

jobs=$(torveld_jobs)
if [ -f build/CMakeCache.txt ]; then
  cmake --build build -j "$jobs" --target torveld torveld-tool
else
  torveld_build
fi
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
echo "aarch64 build ready after $((SECONDS - started)) s"

# --- the arithmetic the ARM build was made with -------------------------------
# long double is IEEE quad there, so the engine evaluates in double: no quad
# arithmetic may appear in the program (it would be done in software, by these
# libgcc routines), and no fused multiply-add either (-ffp-contract=off).
mant_dig=$(aarch64-linux-gnu-g++ -dM -E -x c++ /dev/null | awk '$2 == "__LDBL_MANT_DIG__" {print $3}')
disassembly=$(aarch64-linux-gnu-objdump -d build-aarch64/torveld)
if grep -Eq '<__(add|sub|mul|div)tf3' <<<"$disassembly"; then
  echo "error: build-aarch64/torveld does arithmetic in quad precision" >&2
  exit 1
fi
if grep -Eq $'\tf(n?madd|n?msub)\t' <<<"$disassembly"; then
  echo "error: build-aarch64/torveld fuses multiply-adds (is -ffp-contract=off lost?)" >&2
  exit 1
fi
echo "aarch64: long double has a $mant_dig-bit significand; the engine evaluates in double," \
     "with no quad arithmetic and no fused multiply-add in the viewer"

# --- worlds and walks ------------------------------------------------------------
work=$root/build-aarch64/compare
rm -rf "$work"
mkdir -p "$work/sample"
build/torveld-tool sample "$work/sample" >/dev/null

# One random map: 16 lines of 16 digits with CR LF line ends, wall values 1 to
# 9 (9 shows an unstored texture on two of its faces), one start marker 'A' on
# an open inner cell unless MARKER is 0. A closed map has walls all round its
# border; an open one has border cells open as often as inner ones.
random_map() {  # KIND(closed|open) DENSITY(percent of walls) MARKER(1|0)
  local kind=$1 density=$2 marker=$3 x y cell
  local -a grid=()
  for ((y = 1; y <= 16; y++)); do
    for ((x = 1; x <= 16; x++)); do
      if [ "$kind" = closed ] && ((x == 1 || x == 16 || y == 1 || y == 16)); then
        cell=$((RANDOM % 9 + 1))
      elif ((RANDOM % 100 < density)); then
        cell=$((RANDOM % 9 + 1))
      else
        cell=0
      fi
      grid[y * 16 + x]=$cell
    done
  done
  if ((marker)); then
    local tries
    for ((tries = 0; tries < 200; tries++)); do
      x=$((RANDOM % 14 + 2)) y=$((RANDOM % 14 + 2))
      [ "${grid[y * 16 + x]}" = 0 ] && break
    done
    grid[y * 16 + x]=A
  fi
  for ((y = 1; y <= 16; y++)); do
    local line=
    for ((x = 1; x <= 16; x++)); do line+=${grid[y * 16 + x]}; done
    printf '%s\r\n' "$line"
  done
}

# One random walk as --keys text: mostly steps forward, turns, some steps
# back, and now and then a key that only redraws.
others=(x 5 a ' ' '\r' '\t' '\x00' '\xe0')
random_walk() {  # COUNT
  local count=$1 i roll walk=
  for ((i = 0; i < count; i++)); do
    roll=$((RANDOM % 100))
    if ((roll < 50)); then walk+=8
    elif ((roll < 68)); then walk+=4
    elif ((roll < 86)); then walk+=6
    elif ((roll < 97)); then walk+=2
    else walk+=${others[RANDOM % ${#others[@]}]}
    fi
  done
  printf '%s' "$walk"
}

RANDOM=$seed
make_case() {  # NAME: a case directory with world/ from the sample's textures
  mkdir -p "$work/cases/$1/world"
  cp "$work/sample/TEXTURE.DAT" "$work/sample/TEXTURE.PAL" "$work/cases/$1/world/"
}
make_case 000-sample
cp "$work/sample/MAP.DAT" "$work/cases/000-sample/world/"
random_walk "$keys_per_walk" >"$work/cases/000-sample/keys"
for ((n = 1; n <= random_worlds; n++)); do
  # Closed and open maps by turns; every seventh without a start marker.
  if ((n % 2)); then kind=closed; else kind=open; fi
  marker=$((n % 7 != 0))
  name=$(printf '%03d-%s%s' "$n" "$kind" "$( ((marker)) || echo -nomarker)")
  make_case "$name"
  random_map "$kind" $((RANDOM % 35 + 5)) "$marker" >"$work/cases/$name/world/MAP.DAT"
  random_walk "$keys_per_walk" >"$work/cases/$name/keys"
done
# Worlds the viewer refuses at start-up, for their reports: a map that ends
# after 15 lines, and no texture file.
make_case 900-short-map
head -n 15 "$work/cases/000-sample/world/MAP.DAT" >"$work/cases/900-short-map/world/MAP.DAT"
printf '8' >"$work/cases/900-short-map/keys"
make_case 901-no-textures
cp "$work/sample/MAP.DAT" "$work/cases/901-no-textures/world/"
rm "$work/cases/901-no-textures/world/TEXTURE.DAT"
printf '8' >"$work/cases/901-no-textures/keys"

# --- the runs ------------------------------------------------------------------
# Each build runs in a directory of its own, out/, with a copy of the world and
# the same relative paths, so messages that name a file read alike; bin/ leads
# to the build's programs, so even the program name they print is the same.
# The plain-English line of a run-time error names the world's directory by its
# absolute path, which differs between the two runs: it is written as RUN.
record() {  # NAME COMMAND...: exit status, standard output and error as files
  local name=$1 status=0 here
  shift
  timeout 600 "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
  here=$(printf '%s' "$PWD" | sed 's/[][\\.*^$|/]/\\&/g')
  sed -i "s|$here|RUN|g" "$name.err"
}
run_build() {  # CASE SIDE BUILD_DIR [EMULATOR]
  local case=$1 side=$1/$2 build=$3 keys
  shift 3
  keys=$(<"$case/keys")
  mkdir -p "$side/out"
  ln -s "$build" "$side/bin"
  cp -r "$case/world" "$side/out/world"
  cd "$side/out"
  record viewer "$@" ../bin/torveld --headless -C world --keys "$keys" --frames frames
  record check "$@" ../bin/torveld-tool check world
  record map "$@" ../bin/torveld-tool map render world/MAP.DAT world/TEXTURE.DAT \
    world/TEXTURE.PAL map.png
  cd "$root"
}
compare_case() {  # CASE: writes CASE/result: frames, then "same" or the differences
  local case=$1 frames
  run_build "$case" x86-64 "$root/build"
  run_build "$case" aarch64 "$root/build-aarch64" qemu-aarch64
  local -a pictures=("$case"/x86-64/out/frames/frame-*.png)
  frames=0
  [ -e "${pictures[0]}" ] && frames=${#pictures[@]}
  if diff -rq "$case/x86-64/out" "$case/aarch64/out" >"$case/differences" 2>&1; then
    echo "$frames same" >"$case/result"
    rm -rf "$case/x86-64" "$case/aarch64"
  else
    echo "$frames differ" >"$case/result"
  fi
}

echo "comparing frames: $((random_worlds + 3)) worlds, $keys_per_walk keys a walk, $jobs at a time"
running=0
for case in "$work"/cases/*; do
  compare_case "$case" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

# --- the tool's own output ---------------------------------------------------------
# The sample world as each build writes it, its texture sheet and palette.
tool_case=$work/tool
for side in x86-64 aarch64; do
  if [ $side = x86-64 ]; then build=$root/build emulator=(); else build=$root/build-aarch64 emulator=(qemu-aarch64); fi
  mkdir -p "$tool_case/$side/out"
  ln -s "$build" "$tool_case/$side/bin"
  (
    cd "$tool_case/$side/out"
    record sample "${emulator[@]}" ../bin/torveld-tool sample world
    record textures "${emulator[@]}" ../bin/torveld-tool textures export world/TEXTURE.DAT \
      world/TEXTURE.PAL textures.png
    record palette-gpl "${emulator[@]}" ../bin/torveld-tool palette export world/TEXTURE.PAL palette.gpl
    record palette-png "${emulator[@]}" ../bin/torveld-tool palette export world/TEXTURE.PAL palette.png
  )
done
tool_same=1
diff -rq "$tool_case/x86-64/out" "$tool_case/aarch64/out" >"$tool_case/differences" 2>&1 || tool_same=0

# --- summary -----------------------------------------------------------------------
worlds=0 frames=0 differing=0
for case in "$work"/cases/*; do
  count=0 verdict="no result (the comparison itself failed)"
  [ -f "$case/result" ] && read -r count verdict <"$case/result"
  worlds=$((worlds + 1))
  frames=$((frames + count))
  if [ "$verdict" != same ]; then
    differing=$((differing + 1))
    echo "DIFFERENCE in world $case/world with keys '$(<"$case/keys")':"
    [ -f "$case/differences" ] && sed "s|$case/||g; s/^/  /" "$case/differences"
    echo "  again: cd $case/aarch64/out && qemu-aarch64 ../bin/torveld --headless -C world" \
         "--keys '$(<"$case/keys")' --frames frames"
  fi
done
if ((!tool_same)); then
  echo "DIFFERENCE in the tool's sample world, texture sheet or palette:"
  sed 's/^/  /' "$tool_case/differences"
fi
echo "arm64: $worlds worlds, $frames frames compared with x86-64, $differing worlds differ" \
     "($((SECONDS - started)) s)"
if ((differing || !tool_same)); then
  echo "Each differing world is kept with both builds' output (x86-64/out, aarch64/out) under $work"
  exit 1
fi
rm -rf "$work"
