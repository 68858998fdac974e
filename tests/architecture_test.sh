#!/usr/bin/env bash
# docs/architecture.md's table of folders against the tree: every folder of
# src/ has its row ("| `src/NAME/` | ... |"), and every module of the folder
# (a .cpp, .h, .js or .mjs file, by its name without the ending) is named in
# that row, so a file added without a word in the guide fails here.
#
#   architecture_test.sh GUIDE SOURCE_DIR
set -euo pipefail
guide=$1
source_dir=$2

missing=0
for folder in "$source_dir"/*/; do
  name=$(basename "$folder")
  row=$(grep -F "| \`src/$name/\` |" "$guide" || true)
  if [ -z "$row" ]; then
    echo "$guide: no row for src/$name/" >&2
    missing=1
    continue
  fi
  for module in $(find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.js' \
    -o -name '*.mjs' \) -printf '%f\n' | sed -E 's/\.(cpp|h|js|mjs)$//' | sort -u); do
    # A whole word: "quoted" is not named by "files::Quoted" nor "unquoted".
    if ! grep -qE "(^|[^A-Za-z0-9_-])${module}([^A-Za-z0-9_-]|$)" <<<"$row"; then
      echo "$guide: the row of src/$name/ does not name src/$name/$module" >&2
      missing=1
    fi
  done
done
if [ "$missing" -ne 0 ]; then
  echo "Name each module in its folder's row of $guide (a few words on what it is)." >&2
  exit 1
fi
echo "every module of $source_dir is named in $guide"
