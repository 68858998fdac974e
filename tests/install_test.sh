#!/usr/bin/env bash
# cmake --install into a fresh prefix: both programs, their manual pages and
# bash, zsh and fish completions, the README with every picture it shows, the
# licence; the installed programs run, the pages format without a warning,
# the completion scripts load and complete.
#
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$prefix/install.log")"
for file in bin/torveld bin/torveld-tool share/man/man1/torveld.1.gz share/man/man1/torveld-tool.1.gz \
  share/bash-completion/completions/torveld share/bash-completion/completions/torveld-tool \
  share/zsh/vendor-completions/_torveld share/zsh/vendor-completions/_torveld-tool \
  share/fish/vendor_completions.d/torveld.fish share/fish/vendor_completions.d/torveld-tool.fish \
  share/applications/torveld.desktop share/metainfo/torveld.metainfo.xml \
  share/icons/hicolor/scalable/apps/torveld.svg share/torveld/sample-world/MAP.DAT \
  share/doc/torveld/LICENSE share/doc/torveld/README.md; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
grep -q '^MIT License' "$prefix/share/doc/torveld/LICENSE" || fail "the licence is not MIT's"
# The installed README's pictures and linked files, where its links lead.
links=$(grep -oE '\]\([^)#:]+\)' "$prefix/share/doc/torveld/README.md" | sed -E 's/^\]\((.*)\)$/\1/' | sort -u)
[ "$(grep -c '^docs/' <<<"$links")" -ge 5 ] || fail "the installed README links no pictures: $links"
while IFS= read -r link; do
  [ -e "$prefix/share/doc/torveld/$link" ] || fail "the installed README links $link, which is not beside it"
done <<<"$links"

"$prefix/bin/torveld" --version | grep -q '^torveld ' || fail "the installed torveld does not run"
"$prefix/bin/torveld-tool" sample "$prefix/world" >/dev/null || fail "the installed tool does not run"
"$prefix/bin/torveld" --headless -C "$prefix/world" --keys 8 </dev/null ||
  fail "the installed torveld cannot show the sample world"
# The desktop entry opens the sample world where this prefix put it.
exec_line=$(grep '^Exec=' "$prefix/share/applications/torveld.desktop")
[ "$exec_line" = "Exec=torveld -C $prefix/share/torveld/sample-world" ] ||
  fail "the desktop entry runs '$exec_line'"
"$prefix/bin/torveld" --headless -C "$prefix/share/torveld/sample-world" --keys 8 </dev/null ||
  fail "the installed sample world does not run"
# In a directory with no world, the installed viewer names the sample world
# this prefix holds and the tool's command that makes one.
mkdir "$prefix/empty"
status=0
(cd "$prefix/empty" && "$prefix/bin/torveld" --headless </dev/null >"$prefix/no-world.out" 2>"$prefix/no-world.err") ||
  status=$?
[ "$status" -eq 53 ] || fail "torveld with no world ended with $status, not 53"
expected="torveld: MAP.DAT: No such file or directory (looked in $prefix/empty); try: torveld-tool check"
expected+=" $prefix/empty, torveld -C $prefix/share/torveld/sample-world (the sample world) or"
expected+=" torveld-tool sample DIR (a world of your own in DIR)"
[ "$(cat "$prefix/no-world.err")" = "$expected" ] ||
  fail "torveld with no world said: $(cat "$prefix/no-world.err")"

if command -v groff >/dev/null; then
  for page in torveld torveld-tool; do
    warnings=$(gzip -dc "$prefix/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  done
fi

for program in torveld torveld-tool; do
  bash -n "$prefix/share/bash-completion/completions/$program" || fail "$program's completion does not parse"
done
completed=$(bash -c '
  source "$1/share/bash-completion/completions/torveld"
  source "$1/share/bash-completion/completions/torveld-tool"
  COMP_WORDS=(torveld --arr); COMP_CWORD=1; _torveld; echo "${COMPREPLY[*]}"
  COMP_WORDS=(torveld-tool pal); COMP_CWORD=1; _torveld_tool; echo "${COMPREPLY[*]}"
  COMP_WORDS=(torveld-tool map ""); COMP_CWORD=2; _torveld_tool; echo "${COMPREPLY[*]}"
' _ "$prefix")
[ "$completed" = $'--arrow-keys\npalette\nrender fix' ] || fail "completion gave: $completed"
echo "install test: passed"
