# bash completion for torveld
_torveld() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -C | --directory | --frames)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --keys-file | --record-keys | --gif)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --keys | --scale | --gif-delay)
      return ;;
  esac
  # --terminal=MODE: "=" is a word of its own where it breaks words, as by default.
  if [[ $cur == --terminal=* ]]; then
    mapfile -t COMPREPLY < <(compgen -P --terminal= -W "auto symbols sixel kitty" -- "${cur#--terminal=}")
    return
  elif [[ $cur == = && $prev == --terminal ]]; then
    mapfile -t COMPREPLY < <(compgen -W "auto symbols sixel kitty")
    return
  elif [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --terminal ]]; then
    mapfile -t COMPREPLY < <(compgen -W "auto symbols sixel kitty" -- "$cur")
    return
  fi
  local options="--headless --terminal -C --directory --frames --force --keys --keys-file --record-keys
    --gif --gif-delay --gif-aspect --arrow-keys --fullscreen --integer-scaling --square-pixels
    --scale --screenshot-aspect -h --help --version"
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _torveld torveld
