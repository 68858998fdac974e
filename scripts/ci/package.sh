#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` from the release build in build/, checked
# by lintian (no error allowed), then installed with apt-get into a clean
# Debian 12 root made by debootstrap, where the installed viewer walks the
# sample world headless and draws the very frames the build's viewer draws.
#
# The clean root is made once and kept as a tar file in
# $TORVELD_CACHE (default ~/.cache/torveld), with the packages apt fetched
# into it, so that a later run only unpacks it; each run installs into a
# fresh copy. TORVELD_DEBIAN_MIRROR names the mirror (default Debian's).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/bootstrap.sh
started=$SECONDS
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the programs need.
torveld_install dpkg-dev file lintian debootstrap
if [ ! -x build/torveld ] || [ ! -x build/torveld-tool ]; then
  torveld_install "${TORVELD_PACKAGES[@]}"
  torveld_build
fi
fail() { echo "package: $*" >&2; exit 1; }
step() { echo "package: $* ($((SECONDS - started)) s)"; }

# --- the package ---------------------------------------------------------------
cmake --build build -j "$(torveld_jobs)" --target torveld torveld-tool \
  torveld-sample-world torveld-man-page torveld-tool-man-page torveld-debian-doc >/dev/null
rm -f build/torveld_*.deb
(cd build && cpack -G DEB >cpack.log 2>&1) || fail "cpack failed: $(cat build/cpack.log)"
deb=$(ls build/torveld_*_amd64.deb 2>/dev/null || ls build/torveld_*.deb)
step "built $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb --info "$deb" | sed -n '/^ Package:/,$p'
dpkg-deb --contents "$deb" | awk '{ print $3, $6 }' | grep -v '/$' | sed 's/^/  /'
# Every piece the package is for.
for path in ./usr/bin/torveld ./usr/bin/torveld-tool ./usr/share/man/man1/torveld.1.gz \
  ./usr/share/man/man1/torveld-tool.1.gz ./usr/share/bash-completion/completions/torveld \
  ./usr/share/zsh/vendor-completions/_torveld ./usr/share/fish/vendor_completions.d/torveld.fish \
  ./usr/share/applications/torveld.desktop ./usr/share/metainfo/torveld.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/torveld.svg ./usr/share/doc/torveld/copyright \
  ./usr/share/torveld/sample-world/TEXTURE.DAT; do
  dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -qxF "$path" || fail "the package lacks $path"
done
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libgif7 libpng16-16 libstdc++6 libzip4 zlib1g; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library: $depends"
done

# lintian, with its infos shown; any error fails.
lintian --allow-root --fail-on error --display-info "$deb" | tee build/lintian.log ||
  fail "lintian reports errors"
step "lintian: $(grep -c '^E:' build/lintian.log || true) errors, $(grep -c '^W:' build/lintian.log || true) warnings"

# --- a clean Debian 12 root ---------------------------------------------------------
cache=${TORVELD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/torveld}
mirror=${TORVELD_DEBIAN_MIRROR:-http://deb.debian.org/debian}
clean_root=$cache/bookworm-minbase.tar
mkdir -p "$cache/archives"
root=$(mktemp -d "$PWD/build/package-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
if [ ! -f "$clean_root" ]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror" >build/debootstrap.log 2>&1 ||
    fail "debootstrap failed: $(tail -5 build/debootstrap.log)"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  rm -f "$root"/var/cache/apt/archives/*.deb
  tar -C "$root" -cf "$clean_root.new" . && mv "$clean_root.new" "$clean_root"
  step "made the clean root with debootstrap, kept as $clean_root"
else
  tar -C "$root" -xf "$clean_root"
  step "unpacked the clean root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
for library in libgif7 libpng16-16 libzip4; do
  ! in_root dpkg-query -W -f='${Status}' "$library" 2>/dev/null | grep -q 'ok installed' ||
    fail "the clean root already has $library: it would hide a missing dependency"
done
in_root apt-get update -q >build/package-apt.log 2>&1 || fail "apt-get update failed: $(tail -5 build/package-apt.log)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$deb")" \
  >>build/package-apt.log 2>&1 || fail "apt-get install failed: $(tail -20 build/package-apt.log)"
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
step "installed with apt-get install ./$(basename "$deb") into the clean root"
for package in torveld libgif7 libpng16-16 libzip4 libsdl2-2.0-0; do
  in_root dpkg-query -W -f='${Status}' "$package" | grep -q 'ok installed' || fail "$package is not installed"
done

# The installed programs, there: the sample world as packaged and as the
# installed tool writes it, walked headless, frame for frame the build's own.
keys='8888664444\x00\x48\x00\x4822226\e'
in_root torveld --version
in_root torveld --headless -C /usr/share/torveld/sample-world --keys "$keys" --frames /tmp/frames ||
  fail "torveld --headless on the packaged sample world failed"
in_root sh -c 'torveld-tool sample /tmp/world >/dev/null && torveld-tool check /tmp/world' ||
  fail "the installed torveld-tool cannot make or check the sample world"
build/torveld --headless -C "$root/usr/share/torveld/sample-world" --keys "$keys" --frames build/package-frames.$$
trap 'rm -rf "$root" build/package-frames.$$' EXIT
diff -r build/package-frames.$$ "$root/tmp/frames" >/dev/null ||
  fail "the installed viewer's frames differ from the build's"
frames=$(find "$root/tmp/frames" -name 'frame-*.png' | wc -l)
[ "$frames" -eq 18 ] || fail "the installed viewer drew $frames frames, not 18 (17 keys and the first)"
in_root test -s /usr/share/applications/torveld.desktop
step "torveld --headless in the clean root: $frames frames, the build's own"
