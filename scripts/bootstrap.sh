# shellcheck shell=bash
# Sourced by ./run and ./test: install what the build needs from Debian's
# packages when it is missing, then configure and build into build/.
# Works on a minimal Debian 12 that has only bash and git.

# What the viewer and the tool need (./run), and with the tests (MPFR is the
# software real's second oracle) and benchmarks (./test).
TORVELD_PROGRAM_PACKAGES=(g++ cmake make pkg-config libpng-dev zlib1g-dev libgif-dev libzip-dev
                          libsdl2-dev libcli11-dev libchafa-dev)
TORVELD_PACKAGES=("${TORVELD_PROGRAM_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev
                  libmpfr-dev)
# What the Debian package needs beyond the programs' (scripts/make-package.sh):
# dpkg-shlibdeps, from dpkg-dev, and the `file` it runs find its Depends.
# shellcheck disable=SC2034  # used by the scripts that source this file
TORVELD_DEB_PACKAGES=("${TORVELD_PROGRAM_PACKAGES[@]}" file dpkg-dev)

torveld_missing_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  echo "${missing[@]}"
}

# torveld_install PACKAGE...: install those of the Debian packages that are
# missing, quietly (torveld_quietly: one line of progress, apt-get's whole
# output in build/install.log, named when it fails). As root, or through
# sudo, asked for its password first.
torveld_install() {
  local missing
  missing=$(torveld_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing from Debian: $missing" | fold -s -w 120 >&2
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
      sudo -v || return 1
    else
      echo "error: these packages are missing and this is not root and there is no sudo: $missing" >&2
      return 1
    fi
  fi
  # shellcheck disable=SC2086
  TORVELD_PROGRESS=apt torveld_quietly "Installing from Debian" "${TORVELD_INSTALL_LOG:-build/install.log}" \
    torveld_apt_get "${as_root[@]}" -- $missing
}

# torveld_apt_get [sudo] -- PACKAGE...: apt-get update and install, without
# questions or recommended packages.
torveld_apt_get() {
  local as_root=()
  while [ "$1" != -- ]; do as_root+=("$1"); shift; done
  shift
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "$@"
}

# The number of compile jobs: $TORVELD_JOBS, or one a processor.
torveld_jobs() {
  local jobs=${TORVELD_JOBS:-$(nproc 2>/dev/null || echo 2)}
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "error: TORVELD_JOBS=$TORVELD_JOBS: not a number of jobs (1 or more)" >&2
    return 1
  fi
  echo "$jobs"
}

# Configure and build everything (the programs, the tests, the benchmarks)
# into build/, showing the build as it goes.
torveld_build() {
  local jobs
  jobs=$(torveld_jobs) || return 1
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTORVELD_TESTS=ON -DTORVELD_BENCHMARKS=ON "$@" &&
    cmake --build build -j "$jobs"
}

# torveld_quietly LABEL LOG COMMAND...: run COMMAND (a build, or with
# TORVELD_PROGRESS=apt an apt-get) with its whole output in LOG and a line of
# progress in its place, at a terminal one line updated in place with the
# percentages: a build's own, or the share of apt-get's packages set up so
# far. On a failure, the log's last lines and its name.
torveld_quietly() {
  local label=$1 log=$2 percent shown="" progress=""
  shift 2
  mkdir -p "$(dirname "$log")"
  log=$(cd "$(dirname "$log")" && pwd)/$(basename "$log")  # named in full wherever the user stands
  [ -t 2 ] && progress=1
  if [ -n "$progress" ]; then printf '%s: starting' "$label" >&2; else echo "$label (log: $log)" >&2; fi
  "$@" >"$log" 2>&1 &
  local builder=$!
  if [ -n "$progress" ]; then
    while kill -0 "$builder" 2>/dev/null; do
      percent=$(torveld_progress "$log")
      if [ -n "$percent" ] && [ "$percent" -gt "${shown:-0}" ]; then
        printf '\r\033[K%s: %d%%' "$label" "$percent" >&2
        shown=$percent
      fi
      sleep 0.2
    done
  fi
  if ! wait "$builder"; then
    [ -n "$progress" ] && printf '\n' >&2
    tail -n 20 "$log" | cut -c 1-120 >&2
    echo "error: $label failed; the whole log is $log" >&2
    return 1
  fi
  if [ -n "$progress" ]; then printf '\r\033[K%s: done\n' "$label" >&2; else echo "$label: done" >&2; fi
}

# How far the command writing LOG has come, in per cent (empty: not known
# yet): a build's last "[ NN%]", or (TORVELD_PROGRESS=apt) the packages
# apt-get has set up of those it said it would install.
torveld_progress() {
  local log=$1 line total ready
  if [ "${TORVELD_PROGRESS:-}" = apt ]; then
    total=$(grep -oE '^[0-9]+ upgraded, [0-9]+ newly installed' "$log" 2>/dev/null | tail -n 1 |
            awk '{ print $1 + $3 }')
    [ -n "$total" ] && [ "$total" -gt 0 ] || return 0
    ready=$(grep -c '^Setting up ' "$log" 2>/dev/null || true)
    echo $(( (ready > total ? total : ready) * 100 / total ))
  else
    line=$(grep -o '^\[ *[0-9]*%\]' "$log" 2>/dev/null | tail -n 1 || true)
    echo "${line//[^0-9]/}"
  fi
}

# Only what the viewer and the tool need, into DIR: a new build directory is
# configured without the tests and benchmarks (./test adds them), an existing
# one as it is.
torveld_build_programs() {
  local directory=$1 jobs configure=()
  jobs=$(torveld_jobs) || return 1
  [ -f "$directory/CMakeCache.txt" ] ||
    configure=(-DCMAKE_BUILD_TYPE=Release -DTORVELD_TESTS=OFF -DTORVELD_BENCHMARKS=OFF)
  cmake -S . -B "$directory" "${configure[@]}" &&
    cmake --build "$directory" -j "$jobs" --target torveld torveld-tool
}

# The cross compiler for 64-bit ARM, the emulator that runs its programs and
# the target's libraries: Debian's own arm64 packages installed beside the
# host's (multiarch). Their C library and loader go under /, so qemu-aarch64
# needs no prefix; nothing depends on binfmt, the emulator is called by name.
TORVELD_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6-dev:arm64 libstdc++6:arm64
                        zlib1g-dev:arm64 libpng-dev:arm64 libgif-dev:arm64 libmpfr-dev:arm64
                        libzip-dev:arm64)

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
# shellcheck disable=SC2034  # used by the scripts that source this file
TORVELD_WEB_PACKAGES=(cmake make emscripten)

# The site into build-web/, built in build-web-cmake/ (the "web" preset).
torveld_build_web() {
  local jobs
  jobs=$(torveld_jobs) || return 1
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
