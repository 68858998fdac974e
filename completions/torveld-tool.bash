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
  local words
  case $command in
    "") words="sample check textures palette map --help --version" ;;
    textures | palette) [ -n "$subcommand" ] && words="--force --help" || words="export import" ;;
    map) [ -n "$subcommand" ] && words="--force --help" || words="render fix" ;;
    sample | check)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      [ "$command" = sample ] && [[ $cur == -* ]] &&
        mapfile -t COMPREPLY < <(compgen -W "--force --help" -- "$cur")
      return ;;
  esac
  if [[ $cur == -* || -z $subcommand && $command =~ ^(|textures|palette|map)$ ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _torveld_tool torveld-tool
