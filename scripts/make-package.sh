#!/usr/bin/env bash
# Make the Debian package, build/torveld_VERSION_ARCH.deb, for
# `apt-get install ./build/torveld_VERSION_ARCH.deb`. Installs what is
# missing first (what ./run installs, and `file` and dpkg-dev, whose
# dpkg-shlibdeps finds the libraries the package depends on), builds the
# programs in build/ as ./run does, then runs `cpack -G DEB` there, which
# refuses to make a package without a Depends line. Each step shows a line
# of progress, its whole output in build/ (named when it fails).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bootstrap.sh
torveld_install "${TORVELD_DEB_PACKAGES[@]}"
torveld_quietly "Building the viewer and the tool" build/build.log torveld_build_programs build
rm -f build/torveld_*.deb
(cd build && torveld_quietly "Making the Debian package" cpack.log cpack -G DEB)
for deb in build/torveld_*.deb; do
  [ -f "$deb" ] || { echo "error: cpack made no package; see build/cpack.log" >&2; exit 1; }
  echo "$deb ($(stat -c %s "$deb") bytes), for: apt-get install ./$deb"
  echo "Depends: $(dpkg-deb --field "$deb" Depends)" | fold -s -w 120
done
