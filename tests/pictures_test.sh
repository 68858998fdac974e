#!/usr/bin/env bash
# The README's pictures are what their commands make: scripts/make-pictures.sh
# makes them again from this build's programs, and each must equal the one
# in docs/ pixel for pixel (the GIF byte for byte); every picture the README
# shows is one of them or named below with what makes it.
#
# Usage: pictures_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "pictures test: $*" >&2; exit 1; }

# The page's pictures: scripts/make-pictures.sh --web makes web.png and
# web-editor.png in Chromium, and scripts/ci/web.sh compares them; the
# phone's is made by tests/web/phone_screenshot.mjs from the built site; the
# terminal's is made above where the build has terminal_cells and tmux, else
# by scripts/terminal_picture.sh from a build that has.
elsewhere=(docs/web.png docs/web-editor.png docs/web-phone.png docs/terminal.png)

TORVELD_BUILD_DIR=$build "$source_dir/scripts/make-pictures.sh" "$work/made" >"$work/made.log" 2>&1 ||
  fail "make-pictures.sh failed: $(cat "$work/made.log")"
made=$(cd "$work/made" && ls)
[ "$(wc -l <<<"$made")" -ge 5 ] || fail "make-pictures.sh made only: $made"
for picture in $made; do
  ours=$source_dir/docs/$picture
  [ -f "$ours" ] || fail "docs/$picture is not in docs/"
  case $picture in
    *.gif) cmp -s "$work/made/$picture" "$ours" || fail "docs/$picture is not what its command makes" ;;
    *)
      [ "$(identify -format '%wx%h' "$work/made/$picture")" = "$(identify -format '%wx%h' "$ours")" ] ||
        fail "docs/$picture is $(identify -format '%wx%h' "$ours"), its command makes $(identify -format '%wx%h' "$work/made/$picture")"
      difference=$(compare -metric AE "$work/made/$picture" "$ours" null: 2>&1 || true)
      [ "$difference" = 0 ] || fail "docs/$picture differs from what its command makes in $difference pixels"
      ;;
  esac
  grep -q "](docs/$picture)" "$source_dir/README.md" || fail "the README does not show docs/$picture"
done
# Every picture the README shows is made here or named as made elsewhere.
while IFS= read -r shown; do
  grep -qx "${shown#docs/}" <<<"$made" && continue
  printf '%s\n' "${elsewhere[@]}" | grep -qx "$shown" || fail "the README shows $shown, which no command makes"
done < <(grep -oE '\]\(docs/[^)]+\.(png|gif)\)' "$source_dir/README.md" | sed -E 's/^\]\((.*)\)$/\1/' | sort -u)
echo "pictures test: $(wc -l <<<"$made") pictures, each what its command makes"
