# bash completion of pdev. The tool answers the candidates itself
# (`pdev __complete WORD...`: the words after the program's name, the last
# one the word being completed); this function passes the words and shows
# the answer. It needs bash only, not the bash-completion package.

_pdev() {
  local tool="${COMP_WORDS[0]}" cur="${COMP_WORDS[COMP_CWORD]}" i word
  local -a line=()
  # bash splits "--db=x" and "KEY=VALUE" at the "=" (COMP_WORDBREAKS): the
  # tool is given them whole again.
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    if ((${#line[@]} > 0)) && [[ "$word" == "=" || ("${COMP_WORDS[i - 1]}" == "=" && i > 1) ]]; then
      line[${#line[@]} - 1]+="$word"
    else
      line+=("$word")
    fi
  done
  ((${#line[@]} > 0)) || line=("")
  local whole="${line[${#line[@]} - 1]}"
  [[ "$cur" == "=" ]] && cur=""
  # What bash replaces is the part of the word after its last "=".
  local lead=""
  if [[ "$COMP_WORDBREAKS" == *=* && "$whole" == *=* ]]; then lead="${whole%"${whole##*=}"}"; fi
  [[ "$tool" == "~/"* ]] && tool="$HOME/${tool#"~/"}"

  local answer mode
  answer="$("$tool" __complete "${line[@]}" 2>/dev/null)" || return 0
  mode="${answer%%$'\n'*}"
  COMPREPLY=()
  case "$mode" in
    folders)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    files)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    words)
      [[ "$answer" == *$'\n'* ]] || return 0
      # A word that ends in "=" or "/" (an attribute's KEY=, an instance
      # path's A/B/) is continued, not ended by a space.
      local nospace=""
      while IFS= read -r word; do
        [[ -z "$word" ]] && continue
        [[ "$word" == *[=/] ]] && nospace=1
        COMPREPLY+=("${word#"$lead"}")
      done <<<"${answer#*$'\n'}"
      [[ -n "$nospace" ]] && compopt -o nospace 2>/dev/null
      ;;
  esac
  return 0
}

complete -F _pdev pdev
