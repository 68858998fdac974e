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
    --keys | --scale)
      return ;;
  esac
  local options="--headless -C --directory --frames --force --keys --arrow-keys --fullscreen
    --integer-scaling --square-pixels --scale --screenshot-aspect --help --version"
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _torveld torveld
