# bash completion for skanvo. The program lists the candidates itself (`skanvo --complete WORD...`,
# the last word being the one under completion), from the same command table that prints its
# help, so new commands and option words complete without an edit here. Where it offers nothing a
# file name is due, and readline completes file names.
_skanvo() {
  local IFS=$'\n'
  COMPREPLY=($("${COMP_WORDS[0]}" --complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null))
}
complete -o default -F _skanvo skanvo
