#!/usr/bin/env bash
# Make the README's pictures of the programs, from the programs themselves,
# into DIR (default docs/): the window on the sample world as it first shows
# it (on a virtual X server, captured from the screen), a headless frame, a
# walk as a GIF, the sample world's textures and its map, and the terminal
# display in tmux; with --web also the page's two, from the page in headless
# Chromium (tests/web/page_pictures.mjs). Each is named below with the
# command that makes it; tests/pictures_test.sh makes the programs' again and
# compares them with docs/, pixel for pixel, and scripts/ci/web.sh the page's.
#
# Usage: scripts/make-pictures.sh [--web] [DIR]
# TORVELD_BUILD_DIR names the build whose programs make them (default:
# build/, built as ./run builds it when it holds no programs yet).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
web=
if [ "${1:-}" = --web ]; then web=1; shift; fi
out=$(mkdir -p "${1:-$repo/docs}" && cd "${1:-$repo/docs}" && pwd)
build=${TORVELD_BUILD_DIR:-$repo/build}
if [ -z "${TORVELD_PICTURES_DISPLAY:-}" ]; then
  cd "$repo"
  source scripts/bootstrap.sh
  TORVELD_INSTALL_LOG=$build/install.log torveld_install xvfb xauth xdotool imagemagick
  if [ ! -x "$build/torveld" ] || [ ! -x "$build/torveld-tool" ]; then
    torveld_install "${TORVELD_PROGRAM_PACKAGES[@]}"
    torveld_quietly "Building the viewer and the tool" "$build/build.log" torveld_build_programs "$build"
  fi
  if [ -n "$web" ]; then
    # The page's pictures: the site as scripts/build-web.sh builds it, in
    # Debian's Chromium, driven by the browser test's pinned puppeteer-core.
    TORVELD_INSTALL_LOG=$build/install.log torveld_install "${TORVELD_WEB_PACKAGES[@]}" chromium
    command -v npm >/dev/null 2>&1 || torveld_install npm
    bash scripts/build-web.sh
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    node tests/web/page_pictures.mjs build-web "$out"
  fi
  # The window's picture needs an X server: a virtual one of its own.
  export TORVELD_PICTURES_DISPLAY=1
  exec timeout 120 "$repo/tests/helpers/xvfb.sh" 1280x1024x24 "$0" "$out"
fi
torveld=$build/torveld
tool=$build/torveld-tool
work=$(mktemp -d)
window_pid=
cleanup() {
  if [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null; then kill "$window_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "make-pictures: $*" >&2; exit 1; }
made() { echo "$out/$1: $2"; }

world=$work/world
"$tool" sample "$world" >/dev/null

# sample-textures.png: the fourteen textures as the tool exports them.
"$tool" textures export "$world/TEXTURE.DAT" "$world/TEXTURE.PAL" "$work/sample-textures.png" >/dev/null
made sample-textures.png "torveld-tool textures export TEXTURE.DAT TEXTURE.PAL sample-textures.png"

# sample-map.png: the map from above, as the tool renders it.
"$tool" map render "$world/MAP.DAT" "$world/TEXTURE.DAT" "$world/TEXTURE.PAL" "$work/sample-map.png" >/dev/null
made sample-map.png "torveld-tool map render MAP.DAT TEXTURE.DAT TEXTURE.PAL sample-map.png"

# headless-frame.png: two steps in, as the README's headless example draws it.
printf '8866\e' | "$torveld" --headless -C "$world" --frames "$work/frames"
cp "$work/frames/frame-00002.png" "$work/headless-frame.png"
made headless-frame.png "printf '8866\\e' | torveld --headless -C world --frames out: out/frame-00002.png"

# walk.gif: the walk of docs/walk.keys.
"$torveld" --headless -C "$world" --keys-file "$repo/docs/walk.keys" --gif "$work/walk.gif"
made walk.gif "torveld --headless -C world --keys-file docs/walk.keys --gif walk.gif"

# window.png: the window at --scale 3 (960 x 720, the 4:3 shape), captured
# from the X server once it shows the first frame: the picture it then keeps
# until a key, which two captures apart in time show alike. SDL's own
# software renderer scales it, the same on every machine.
SDL_RENDER_DRIVER=software "$torveld" -C "$world" --scale 3 </dev/null >"$work/window.log" 2>&1 &
window_pid=$!
deadline=$((SECONDS + 20)) window=
while [ -z "$window" ] && [ $SECONDS -lt $deadline ]; do
  kill -0 "$window_pid" 2>/dev/null || fail "the window's program ended: $(cat "$work/window.log")"
  window=$(timeout 5 xdotool search --onlyvisible --name '^Torveld$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"
shown=
while [ $SECONDS -lt $deadline ]; do
  sleep 0.5
  if import -window "$window" "PNG24:$work/capture.png" 2>/dev/null &&
     [ "$(identify -format '%wx%h' "$work/capture.png")" = 960x720 ] &&
     [ -f "$work/before.png" ] &&
     [ "$(compare -metric AE "$work/capture.png" "$work/before.png" null: 2>&1 || true)" = 0 ]; then
    shown=1
    break
  fi
  mv "$work/capture.png" "$work/before.png" 2>/dev/null || true
done
[ -n "$shown" ] || fail "the window never showed a steady first frame"
convert "$work/capture.png" -strip "PNG24:$work/window.png"
made window.png "torveld -C world --scale 3, the window (SDL_RENDER_DRIVER=software) captured by import"
timeout 10 xdotool windowfocus --sync "$window" key Escape || kill "$window_pid"
wait "$window_pid" || true
window_pid=

pictures=(sample-textures.png sample-map.png headless-frame.png walk.gif window.png)

# terminal.png: torveld --terminal in tmux, its cells drawn as a picture, where
# the build has the test helper that draws them (libchafa's headers) and tmux
# is installed.
if [ -x "$build/terminal_cells" ] && command -v tmux >/dev/null; then
  "$repo/scripts/terminal_picture.sh" "$build" "$work/terminal.png" >/dev/null
  made terminal.png "torveld --terminal in tmux, 100 x 30 truecolor, by scripts/terminal_picture.sh"
  pictures+=(terminal.png)
fi

for picture in "${pictures[@]}"; do
  cp "$work/$picture" "$out/$picture"
done
