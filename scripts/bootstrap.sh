# Sourced by ./run and ./test: install what the build needs from Debian's
# packages when it is missing, then configure and build into build/.
# Works on a minimal Debian 12 that has only bash and git.

TORVELD_PACKAGES=(g++ cmake make pkg-config libpng-dev zlib1g-dev libgif-dev libsdl2-dev libcli11-dev
                  libgtest-dev libgmock-dev libbenchmark-dev)

torveld_missing_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  echo "${missing[@]}"
}

torveld_install() {
  local missing
  missing=$(torveld_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "error: these packages are missing and this is not root and there is no sudo: $missing" >&2
      return 1
    fi
  fi
  # shellcheck disable=SC2086
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends $missing
}

torveld_build() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build build -j "$jobs"
}

# The cross compiler for 64-bit ARM, the emulator that runs its programs and
# the target's libraries: Debian's own arm64 packages installed beside the
# host's (multiarch). Their C library and loader go under /, so qemu-aarch64
# needs no prefix; nothing depends on binfmt, the emulator is called by name.
TORVELD_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6-dev:arm64 libstdc++6:arm64
                        zlib1g-dev:arm64 libpng-dev:arm64 libgif-dev:arm64)

torveld_install_arm64() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    # Its package lists come with the update torveld_install runs: the arm64
    # packages are all missing now.
    "${as_root[@]}" dpkg --add-architecture arm64 || return 1
  fi
  torveld_install "${TORVELD_PACKAGES[@]}" "${TORVELD_ARM64_PACKAGES[@]}" "$@"
}

# The browser build: Debian's emscripten (and the node it brings); npm, for
# the zip writer the site serves (pinned in src/web/package-lock.json), is
# installed when there is none.
TORVELD_WEB_PACKAGES=(cmake make emscripten)

# Configure and build the static site into build-web/ (the "web" preset).
torveld_build_web() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  # emscripten's helper scripts load Debian's JavaScript modules (acorn)
  # from here, which a node from elsewhere does not search.
  if [ -d /usr/share/nodejs ]; then
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
  fi
  if [ ! -f src/web/node_modules/fflate/umd/index.js ] ||
     [ src/web/package-lock.json -nt src/web/node_modules/.package-lock.json ]; then
    command -v npm >/dev/null 2>&1 || torveld_install npm || return 1
    (cd src/web && npm ci --no-audit --no-fund --loglevel=error) || return 1
  fi
  emcmake cmake --preset web "$@" &&
    cmake --build --preset web -j "$jobs"
}
