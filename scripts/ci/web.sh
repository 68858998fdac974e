#!/usr/bin/env bash
# The browser build in a real browser: the site built with Debian's
# emscripten, served on 127.0.0.1, loaded in Debian's headless Chromium
# (driven with puppeteer-core, pinned in tests/web/package-lock.json; no
# browser is downloaded), played through real key events and compared frame
# by frame with the native program's frames from the release build in build/;
# then the world editor in the page (tests/web/editor_test.mjs), its texture
# pictures and the worlds it keeps in memory (picture_test.mjs), the worlds
# kept in the browser's storage, opened as zips and saved (world_test.mjs),
# Save into a folder the browser lets the page write or as a download, and
# the installed page without its server (save_test.mjs),
# the installed page's copy of the site (install_test.mjs), the page on
# phone-sized touch screens and with gamepads (touch_test.mjs), the server's
# save and reads (serve_test.mjs), and the README's pictures of the page
# (page_pictures.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_WEB_PACKAGES[@]}" chromium
command -v npm >/dev/null 2>&1 || torveld_install npm
if [ ! -x build/torveld ] || [ ! -x build/torveld-tool ]; then
  torveld_install "${TORVELD_PACKAGES[@]}"
  torveld_build
fi
# The site as a user builds it (a line of progress, the log in build-web-cmake/).
bash scripts/build-web.sh
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
node tests/web/web_test.mjs build-web build/torveld build/torveld-tool build-web-cmake/web-check
node tests/web/editor_test.mjs build-web build/torveld build/torveld-tool
node tests/web/world_test.mjs build-web build/torveld build/torveld-tool
node tests/web/save_test.mjs build-web build/torveld
node tests/web/picture_test.mjs build-web build/torveld-tool
node tests/web/install_test.mjs build-web
node tests/web/touch_test.mjs build-web build/torveld build/torveld-tool
# The server alone: the save into the world folder, and its reads.
node tests/web/serve_test.mjs build/torveld-tool
# The README's pictures of the page are what the page shows.
pictures=$(mktemp -d)
node tests/web/page_pictures.mjs build-web "$pictures"
for picture in web.png web-editor.png; do
  cmp -s "$pictures/$picture" "docs/$picture" ||
    { echo "error: docs/$picture is not what scripts/make-pictures.sh --web makes of the page" >&2; exit 1; }
done
rm -rf "$pictures"
echo "the page's pictures in docs/ are what the page shows"

# ./run --web -C DIR as a user runs it: the address it prints serves DIR's
# world beside the site (the page's side of it is in the test above).
world=$(mktemp -d)
trap 'rm -rf "$world"' EXIT
build/torveld-tool sample "$world" >/dev/null
./run --web 0 -C "$world" >"$world/serve.log" 2>&1 </dev/null &
server=$!
for _ in $(seq 300); do
  grep -q '?world=world/$' "$world/serve.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?world=world/$' "$world/serve.log" || true)
served=0
if [ -n "$address" ]; then
  node -e 'fetch(process.argv[1]).then(async (r) => process.stdout.write(Buffer.from(await r.arrayBuffer())))' \
    "${address%\?world=world/}world/MAP.DAT" >"$world/served.dat" && cmp -s "$world/served.dat" "$world/MAP.DAT" && served=1
fi
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
if [ "$served" != 1 ]; then
  echo "error: ./run --web 0 -C DIR did not serve DIR's world: $(cat "$world/serve.log")" >&2
  exit 1
fi
echo "./run --web -C: $address serves the world"
