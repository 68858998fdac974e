# bash completion for torveld-tool
_torveld_tool() {
  local cur=${COMP_WORDS[COMP_CWORD]} command="" subcommand="" i
  for ((i = 1; i < COMP_CWORD; ++i)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *)
        if [ -z "$command" ]; then
          command=${COMP_WORDS[i]}
        elif [ -z "$subcommand" ]; then
          subcommand=${COMP_WORDS[i]}
        fi ;;
    esac
  done
  # The options of each command; the words that may follow it otherwise.
  local options words="" files=-f
  case $command in
    "") options="--force -h --help --version" words="sample check unpack textures palette map" ;;
    sample) options="--force -h --help" files=-d ;;
    check) options="-h --help" ;;
    unpack) options="--force -h --help" ;;
    textures | palette | map)
      options="-h --help"
      if [ -z "$subcommand" ]; then
        [ "$command" = map ] && words="render fix" || words="export import"
      else
        options="--force -h --help"
        [ "$command $subcommand" = "textures import" ] && options="--by-index $options"
      fi ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -n "$words" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$files" -- "$cur")
  fi
}
complete -F _torveld_tool torveld-tool
