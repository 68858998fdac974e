#!/usr/bin/env bash
# The options each program takes, as its own parser lists them in --help
# (every command and subcommand), against what documents and completes them:
# the manual pages, the README's option list, and the bash, zsh and fish
# completions, each asked as the shell asks it on Tab. An option missing from
# any of them fails, and so does a FILE or DIR option whose value does not
# complete to file or directory names.
#
# Usage: docs_test.sh TORVELD TORVELD_TOOL SOURCE_DIR
set -euo pipefail
viewer=$(realpath "$1")
tool=$(realpath "$2")
source_dir=$(realpath "$3")
completions=$source_dir/completions
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "docs test: $*" >&2; failures=$((failures + 1)); }

# "PROGRAM [COMMAND...] <TAB> OPTION <TAB> VALUE" for every option of every
# command, read from the help each command prints; VALUE is the name of the
# option's value (FILE, DIR, N, ...) or empty for a flag.
list_options() {
  local program=$1 path=$2 help section line
  # shellcheck disable=SC2086
  help=$("$program" $path --help) || { fail "$(basename "$program") $path --help failed"; return; }
  section=""
  while IFS= read -r line; do
    case $line in
      Options:* | OPTIONS:*) section=options; continue ;;
      Subcommands:* | SUBCOMMANDS:*) section=subcommands; continue ;;
      [A-Za-z]*) section=""; continue ;;
    esac
    if [ "$section" = options ] && [[ $line =~ ^\ +- ]] &&
      ! [[ $line =~ ^\ +((-[A-Za-z]),)?(--[a-z0-9-]+)(\[=[^]\ ]*\])?(\ +([^ ]+))?(\ \ |$) ]]; then
      fail "$(basename "$program") $path --help: an option line this test cannot read: $line"
    elif [ "$section" = options ] && [ -n "${BASH_REMATCH[3]:-}" ]; then
      # The value's name (FILE, DIR, N, ...), or for an optional one given
      # with '=' its form ([=N]).
      local value=${BASH_REMATCH[6]}
      [[ $value == [A-Z\[]* ]] || value=""
      [ -n "${BASH_REMATCH[4]}" ] && value=${BASH_REMATCH[4]}
      [ -n "${BASH_REMATCH[2]}" ] && printf '%s\t%s\t%s\n' "$(basename "$program")${path:+ $path}" "${BASH_REMATCH[2]}" "$value"
      printf '%s\t%s\t%s\n' "$(basename "$program")${path:+ $path}" "${BASH_REMATCH[3]}" "$value"
    elif [ "$section" = subcommands ] && [[ $line =~ ^\ +([a-z]+)\ \  ]]; then
      list_options "$program" "${path:+$path }${BASH_REMATCH[1]}"
    fi
  done <<<"$help"
}
list_options "$viewer" "" >"$work/options"
list_options "$tool" "" >>"$work/options"
# A parser that lists nothing would pass everything below.
for expected in $'torveld\t--keys-file\tFILE' $'torveld\t-C\tDIR' $'torveld-tool textures import\t--by-index\t'; do
  grep -qxF "$expected" "$work/options" || fail "the option list from --help lacks '$expected' (is the help's form still read right?)"
done
echo "docs test: $(wc -l <"$work/options") options of $(cut -f1 "$work/options" | sort -u | wc -l) commands"

has_word() {  # has_word OPTION: standard input names OPTION as a word of its own
  grep -qE -- "(^|[^A-Za-z0-9-])$1($|[^A-Za-z0-9-])"
}

# --- the manual pages, as man shows them -----------------------------------------
render_page() {  # wide enough that no line wraps, spaces squeezed
  groff -man -Tascii -P-cbou -rLL=400n "$source_dir/docs/man/$1.1" 2>/dev/null | tr -s ' '
}
section_of() {  # section_of NAME: the lines of that section of the page on standard input
  awk -v name="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == name); next } inside'
}
render_page torveld >"$work/torveld.man"
render_page torveld-tool >"$work/torveld-tool.man"
if [ ! -s "$work/torveld.man" ] || [ ! -s "$work/torveld-tool.man" ]; then
  fail "the manual pages do not format"
fi
section_of OPTIONS <"$work/torveld.man" >"$work/torveld.options"
section_of OPTIONS <"$work/torveld-tool.man" >"$work/torveld-tool.options"
section_of SYNOPSIS <"$work/torveld-tool.man" >"$work/torveld-tool.synopsis"
while IFS=$'\t' read -r command option value; do
  program=${command%% *}
  has_word "$option" <"$work/$program.options" || fail "$program(1) OPTIONS does not describe $option ($command)"
  if [ "$command" != "$program" ] && [ "$option" != -h ] && [ "$option" != --help ]; then
    # Each subcommand's synopsis names its options.
    synopsis=$(grep -E "^ *$command( |$)" "$work/torveld-tool.synopsis" || true)
    [ -n "$synopsis" ] || fail "torveld-tool(1) SYNOPSIS has no line for '$command'"
    [ -z "$synopsis" ] || has_word "$option" <<<"$synopsis" || fail "torveld-tool(1) SYNOPSIS: '$command' lacks $option"
  fi
done <"$work/options"

# --- the README's list of the viewer's options ---------------------------------
awk '/^build\/torveld \[OPTIONS\]/ { inside = 1; next } inside && /^```/ { exit } inside' \
  "$source_dir/README.md" >"$work/readme.options"
[ -s "$work/readme.options" ] || fail "README.md has no 'build/torveld [OPTIONS]' block"
while IFS=$'\t' read -r command option value; do
  if [ "$command" != torveld ] || [ "$option" = -h ]; then continue; fi
  has_word "$option" <"$work/readme.options" || fail "README.md's option list lacks $option"
done <"$work/options"

# --- the completions, asked as each shell asks on Tab --------------------------------
# In a directory holding one file and one directory, so that file and
# directory values can be told apart.
mkdir "$work/here" "$work/here/a-directory"
touch "$work/here/a-file.keys"
cd "$work/here"

# ask SHELL LINE...: what SHELL offers on Tab at the end of each command
# line, one candidate a line after the line's number (from 1) and a tab.
ask() {
  local shell=$1 number=0 line
  shift
  case $shell in
    zsh) timeout 120 zsh -f "$source_dir/tests/helpers/zsh_complete.zsh" "$completions" "$@" ;;
    bash | fish)
      for line in "$@"; do
        number=$((number + 1))
        if [ "$shell" = bash ]; then
          # The line's words, and after a trailing space an empty one.
          local words
          read -ra words <<<"$line"
          [[ $line == *" " ]] && words+=("")
          bash -c 'source "$1/torveld.bash"; source "$1/torveld-tool.bash"; shift
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            function=$(complete -p "$1" | sed -E "s/.*-F ([^ ]+).*/\1/")
            "$function"; printf "%s\n" "${COMPREPLY[@]}"' _ "$completions" "${words[@]}"
        else
          # shellcheck disable=SC2016  # $argv is fish's, expanded by fish
          fish --no-config -c 'source $argv[1]/torveld.fish; source $argv[1]/torveld-tool.fish
            complete -C "$argv[2]"' "$completions" "$line" | cut -f1
        fi | sed "s/^/$number\t/"
      done ;;
  esac | sed 's|/$||'
}
# The questions: "COMMAND -" for each command, whose answer must hold its
# options; "torveld OPTION " for each of the viewer's options with a value.
questions=() expect=()
while IFS= read -r command; do
  questions+=("$command -") expect+=("options of $command")
done < <(cut -f1 "$work/options" | sort -u)
while IFS=$'\t' read -r command option value; do
  if [ "$command" != torveld ] || [ -z "$value" ]; then continue; fi
  questions+=("torveld $option ") expect+=("$option $value")
done <"$work/options"
for shell in bash zsh fish; do
  command -v "$shell" >/dev/null || { fail "$shell is not installed"; continue; }
  ask "$shell" "${questions[@]}" >"$work/answers.$shell"
  for i in "${!questions[@]}"; do
    offered=$(awk -F '\t' -v n=$((i + 1)) '$1 == n { print $2 }' "$work/answers.$shell" | sort -u)
    read -ra words <<<"${expect[i]}"
    set -- "${words[@]}"
    if [ "$1" = options ]; then
      while IFS=$'\t' read -r command option value; do
        [ "$command" = "${questions[i]% -}" ] || continue
        grep -qxF -- "$option" <<<"$offered" || fail "$shell completion of '${questions[i]}' lacks $option"
      done <"$work/options"
      continue
    fi
    offered=" $(tr '\n' ' ' <<<"$offered")"
    case $2 in
      FILE) [[ $offered == *" a-file.keys "* ]] || fail "$shell: '${questions[i]}<Tab>' offers no file names:$offered" ;;
      DIR) [[ $offered == *" a-directory "* && $offered != *" a-file.keys "* ]] ||
        fail "$shell: '${questions[i]}<Tab>' should offer directories only:$offered" ;;
      \[*) ;;  # an optional value, given with '=': options may follow
      *) [[ $offered != *" -"* ]] || fail "$shell: '${questions[i]}<Tab>' offers options for its $2:$offered" ;;
    esac
  done
done

if [ "$failures" -gt 0 ]; then
  echo "docs test: $failures failure(s)" >&2
  exit 1
fi
echo "docs test: passed"
