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
trap '{ ! mountpoint -q "$root/proc" || umount "$root/proc"; }; rm -rf "$root"' EXIT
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
  # shellcheck disable=SC2016  # ${Status} is dpkg-query's field, not the shell's
  ! in_root dpkg-query -W -f='${Status}' "$library" 2>/dev/null | grep -q 'ok installed' ||
    fail "the clean root already has $library: it would hide a missing dependency"
done
in_root apt-get update -q >build/package-apt.log 2>&1 || fail "apt-get update failed: $(tail -5 build/package-apt.log)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$deb")" \
  >>build/package-apt.log 2>&1 || fail "apt-get install failed: $(tail -20 build/package-apt.log)"
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
step "installed with apt-get install ./$(basename "$deb") into the clean root"
recommends=$(dpkg-deb --field "$deb" Recommends)
[[ ", $recommends," == *", libchafa0,"* ]] || fail "Recommends lacks libchafa0: $recommends"
for package in torveld libgif7 libpng16-16 libzip4 libsdl2-2.0-0 libchafa0; do
  # shellcheck disable=SC2016  # ${Status} is dpkg-query's field, not the shell's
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
trap '{ ! mountpoint -q "$root/proc" || umount "$root/proc"; }; rm -rf "$root" build/package-frames.$$' EXIT
diff -r build/package-frames.$$ "$root/tmp/frames" >/dev/null ||
  fail "the installed viewer's frames differ from the build's"
frames=$(find "$root/tmp/frames" -name 'frame-*.png' | wc -l)
[ "$frames" -eq 18 ] || fail "the installed viewer drew $frames frames, not 18 (17 keys and the first)"
in_root test -s /usr/share/applications/torveld.desktop
# Where there is no world, the installed viewer names the packaged one (it
# finds its installation through /proc, as on any running system).
mount -t proc proc "$root/proc"
no_world=$(in_root sh -c 'mkdir -p /tmp/empty && cd /tmp/empty && torveld --headless 2>&1 >/tmp/out </dev/null' || true)
umount "$root/proc"
[[ $no_world == *"torveld -C /usr/share/torveld/sample-world (the sample world) or torveld-tool sample DIR"* ]] ||
  fail "the installed viewer with no world said: $no_world"
step "torveld --headless in the clean root: $frames frames, the build's own"

# --- the package command, on a machine set up by ./run and ./test ---------------
# A fresh copy of the clean root, with the sources and this build where they
# are here, so that nothing is compiled again: what ./test installs (./run's
# packages and the tests', which this build was configured with) and ./run
# itself, then scripts/make-package.sh installs `file` and dpkg-dev and makes
# the package, which has its Depends line; without dpkg-shlibdeps cpack
# makes none.
maker=$(mktemp -d "$PWD/build/package-maker.XXXXXX")
trap '{ ! mountpoint -q "$root/proc" || umount "$root/proc"; }; rm -rf "$root" "$maker" build/package-frames.$$' EXIT
tar -C "$maker" -xf "$clean_root"
cp /etc/resolv.conf "$maker/etc/resolv.conf" 2>/dev/null || true
cp "$cache"/archives/*.deb "$maker/var/cache/apt/archives/" 2>/dev/null || true
mkdir -p "$maker$PWD"
git ls-files -z | tar --null -T - -cf - | tar -C "$maker$PWD" -xf -
tar --exclude='build/package-*' --exclude=build/Testing --exclude='build/*.deb' -cf - build |
  tar -C "$maker$PWD" -xf -
in_maker() {
  chroot "$maker" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TORVELD_JOBS=2 \
    bash -c "cd '$PWD' && $1"
}
# shellcheck disable=SC2016  # expanded by the shell inside the maker's root
in_maker 'source scripts/bootstrap.sh && torveld_install "${TORVELD_PACKAGES[@]}" && ./run --version' \
  >build/package-maker.log 2>&1 ||
  fail "./run in a clean root failed: $(tail -20 build/package-maker.log)"
# The set-up is quiet: apt-get's lines are in the log, one line of progress
# stands for them.
! grep -q '^Setting up ' build/package-maker.log || fail "./run showed apt-get's output: $(head -20 build/package-maker.log)"
grep -qx 'Installing from Debian: done' build/package-maker.log ||
  fail "./run said nothing of the installation: $(head -20 build/package-maker.log)"
grep -q '^Setting up g++' "$maker$PWD/build/install.log" || fail "the installation's log lacks apt-get's output"
for tool in file dpkg-shlibdeps; do
  ! in_maker "command -v $tool" >/dev/null || fail "./run's set-up already has $tool: it would hide the install"
done
in_maker scripts/make-package.sh >>build/package-maker.log 2>&1 ||
  fail "scripts/make-package.sh failed in a clean root: $(tail -20 build/package-maker.log)"
cp -n "$maker"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
made=$(ls "$maker$PWD"/build/torveld_*.deb)
made_depends=$(dpkg-deb --field "$made" Depends)
for library in libc6 libgif7 libpng16-16 libstdc++6 zlib1g; do
  [[ ", $made_depends" == *", $library "* ]] || fail "make-package.sh's package: Depends lacks $library: $made_depends"
done
step "scripts/make-package.sh after ./run in a clean root: $(basename "$made"), Depends: $made_depends"
# Without dpkg-shlibdeps, no package at all.
in_maker 'rm -f build/torveld_*.deb && apt-get remove -y -q dpkg-dev' >>build/package-maker.log 2>&1
if in_maker 'cd build && cpack -G DEB' >build/package-refused.log 2>&1; then
  fail "cpack made a package without dpkg-shlibdeps: $(cat build/package-refused.log)"
fi
# shellcheck disable=SC2016  # the backquotes are the message's own
grep -qF 'needs `file` and `dpkg-shlibdeps`' build/package-refused.log ||
  fail "cpack without dpkg-shlibdeps did not say why: $(cat build/package-refused.log)"
! ls "$maker$PWD"/build/torveld_*.deb >/dev/null 2>&1 || fail "cpack without dpkg-shlibdeps left a package"
step "without dpkg-shlibdeps, cpack refuses: $(grep -m1 -o 'the Debian package needs[^;]*' build/package-refused.log)"
