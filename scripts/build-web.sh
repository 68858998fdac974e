#!/usr/bin/env bash
# Build Torveld for the browser into build-web/: a static site (index.html,
# page.js, torveld.js, torveld.wasm) that any static web host can serve.
# Installs Debian's emscripten first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_WEB_PACKAGES[@]}"
torveld_build_web
echo "The site is in $(pwd)/build-web/"
