#!/usr/bin/env zsh
# Prints the candidates zsh's completion system offers for command lines, as
# an interactive zsh would list them on Tab: a zsh in a pseudo-terminal
# (zpty) with compinit, whose compadd writes out what it is given instead of
# showing it. One line a candidate: the command line's number (from 1), a
# tab, the candidate.
#
# Usage: zsh_complete.zsh COMPLETION_DIR 'command line up to the cursor'...
zmodload zsh/zpty || exit 1
completions=$1
shift
zpty z zsh -f -i
zpty -w z "PS1= PROMPT= RPROMPT=; unsetopt zle_bracketed_paste 2>/dev/null"
zpty -w z "fpath=(${(q)completions} \$fpath); autoload -U compinit; compinit -u -D"
# Each candidate between markers, on a line of its own. (The markers are
# split in what is typed, so that the terminal's echo of it never matches.)
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __hits; builtin compadd -A __hits "$@"; local r=$?
  local h; for h in $__hits; do print -r -- "<<CAND""IDATE:$h>>"; done
  builtin compadd "$@"; return r
}'
# Ctrl-X ends a line's completion: a marker, and an empty line for the next.
zpty -w z 'zle-done() { print -r -- "<<DO""NE>>"; BUFFER=; }; zle -N zle-done; bindkey "^X" zle-done'
zpty -w z 'bindkey "^I" complete-word'
number=0
for input in "$@"; do
  number=$((number + 1))
  zpty -n -w z "$input"$'\t'$'\x18'
  while zpty -r z line; do
    while [[ $line == *'<<CANDIDATE:'*'>>'* ]]; do
      rest=${line#*<<CANDIDATE:}
      print -r -- "$number"$'\t'"${rest%%>>*}"
      line=${rest#*>>}
    done
    [[ $line == *'<<DONE>>'* ]] && break
  done
done
zpty -d z
