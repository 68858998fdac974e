#!/usr/bin/env bash
# The browser build in a real browser: the site built with Debian's
# emscripten, served on 127.0.0.1, loaded in Debian's headless Chromium
# (driven with puppeteer-core, pinned in tests/web/package-lock.json; no
# browser is downloaded), played through real key events and compared frame
# by frame with the native program's frames from the release build in build/;
# then the world editor in the page (tests/web/editor_test.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_WEB_PACKAGES[@]}" chromium
command -v npm >/dev/null 2>&1 || torveld_install npm
if [ ! -x build/torveld ] || [ ! -x build/torveld-tool ]; then
  torveld_install "${TORVELD_PACKAGES[@]}"
  torveld_build
fi
torveld_build_web
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
node tests/web/web_test.mjs build-web build/torveld build/torveld-tool
node tests/web/editor_test.mjs build-web build/torveld build/torveld-tool
