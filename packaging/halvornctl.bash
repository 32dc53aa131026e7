# bash completion for halvornctl
_halvornctl() {
  local current previous command
  current="${COMP_WORDS[COMP_CWORD]}"
  previous="${COMP_WORDS[COMP_CWORD-1]}"
  command=""
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case "$word" in check|plan|run|undo) command="$word"; break ;; esac
  done
  case "$previous" in
    --config|--report|--journal) COMPREPLY=($(compgen -f -- "$current")); return ;;
    --context|--user|--tree|--jobs) COMPREPLY=(); return ;;
  esac
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "check plan run undo --config --help --version" -- "$current"))
    return
  fi
  local options="--config --json"
  case "$command" in
    plan) options+=" --context --user --subtree --tree --report --jobs" ;;
    run) options+=" --context --user --subtree --tree --report --jobs --yes --stop-on-error --journal" ;;
    undo) options+=" --yes" ;;
  esac
  if [[ "$current" == -* ]] || [ "$command" != undo ]; then
    COMPREPLY=($(compgen -W "$options" -- "$current"))
  else
    COMPREPLY=($(compgen -f -- "$current"))
  fi
}
complete -F _halvornctl halvornctl
