#!/usr/bin/env bash
# Build Torveld for the browser into build-web/: a static site (index.html,
# page.js, torveld.js, torveld.wasm, the web app's manifest, service worker
# and icons) that any static web host can serve. Installs Debian's emscripten
# first when it is missing. A line of progress stands for the build's output,
# which goes to build-web-cmake/build.log; TORVELD_JOBS sets the number of
# compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_WEB_PACKAGES[@]}"
torveld_quietly "Building the browser version" build-web-cmake/build.log torveld_build_web
echo "The site is in $(pwd)/build-web/"
