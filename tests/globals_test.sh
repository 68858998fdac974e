#!/usr/bin/env bash
# The programs' writable data against HACKING.md's table of global state:
# every variable of the project's code that lands in a writable section
# (.data, .bss and their thread-local kin; not .rodata or .data.rel.ro) of
# torveld or torveld-tool is named in the table's "What" column (by its last
# name part: `slots`, `counter`), and every name the table gives for a file
# built natively is found in one of the programs. The page's globals
# (src/web/) live in the WebAssembly module and are not checked here.
#
#   globals_test.sh HACKING.md PROGRAM...
set -euo pipefail
guide=$1
shift

# The table's rows: "| `where` | what | why |"; the backticked names of the
# What column outside parentheses (which say where a name lives), for rows
# whose files are built natively.
listed=$(awk '
  /^## Global state/ { inside = 1; next }
  /^## / { inside = 0 }
  inside && /^\| `/ {
    split($0, cells, "|")
    if (cells[2] ~ /src\/web\//) next
    what = cells[3]
    gsub(/\([^)]*\)/, "", what)
    while (match(what, /`[^`]+`/)) {
      name = substr(what, RSTART + 1, RLENGTH - 2)
      sub(/.*::/, "", name)
      print name
      what = substr(what, RSTART + RLENGTH)
    }
  }' "$guide" | sort -u)
[ -n "$listed" ] || { echo "no table of global state found in $guide" >&2; exit 1; }

# The writable data of the project's namespace, by last name part.
found=$(for program in "$@"; do
  nm -C -f sysv --defined-only "$program" |
    awk -F'|' '{ section = $7; gsub(/^ +| +$/, "", section); name = $1; gsub(/^ +| +$/, "", name)
                 if (section ~ /^\.(data|bss|tdata|tbss)$/) print name }'
done | grep '^torveld::' | grep -v -E '^(typeinfo|vtable|guard variable)' |
  sed -E 's/\[abi:[a-z0-9]+\]//g; s/\(.*\)::/::/; s/.*:://' | sort -u)
[ -n "$found" ] || { echo "no writable data of torveld:: found in $*: is nm there?" >&2; exit 1; }

faults=0
while read -r name; do
  if ! grep -qx -- "$name" <<<"$listed"; then
    echo "writable global \`$name\` is not in $guide's table of global state" >&2
    faults=1
  fi
done <<<"$found"
while read -r name; do
  if ! grep -qx -- "$name" <<<"$found"; then
    echo "$guide's table of global state names \`$name\`, which no program has" >&2
    faults=1
  fi
done <<<"$listed"
[ "$faults" -eq 0 ] || exit 1
echo "the writable globals of $* are the $(wc -l <<<"$found") of $guide's table"
