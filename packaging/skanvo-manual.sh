#!/usr/bin/env bash
# Writes skanvo's manual page from the program's own help: help2man reads `skanvo --help` and
# `skanvo --version`, and every command the program lists (`skanvo --complete ""`) gets its own
# subsection of COMMANDS from `skanvo help NAME`, so a new command needs no edit here.
# Usage: skanvo-manual.sh PATH-TO-SKANVO OUTPUT.1
set -euo pipefail
skanvo=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A command's help as roff: its usage line becomes the subsection title, option lines ("  --name
# ARG   text", continued on deeper-indented lines) become tagged paragraphs, blank lines separate
# paragraphs; backslashes, leading dots and minus signs are escaped.
to_roff() {
  awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); sub(/^[.'"'"']/, "\\\\\\&&", s); return s }
    NR == 1 { sub(/^Usage: /, ""); printf ".SS \"%s\"\n", esc($0); next }
    /^$/ { print ".PP"; intag = 0; next }
    /^  -/ || /^   -/ || /^    -/ {
      line = $0; sub(/^ +/, "", line)
      gap = match(line, /  +/)
      head = gap ? substr(line, 1, gap - 1) : line
      rest = gap ? substr(line, gap + RLENGTH) : ""
      n = split(head, parts, " ")
      names = ""; arg = ""
      for (i = 1; i <= n; i++) {
        if (arg == "" && parts[i] ~ /^-/) names = names (names == "" ? "" : " ") parts[i]
        else arg = arg (arg == "" ? "" : " ") parts[i]
      }
      printf ".TP\n\\fB%s\\fR%s\n", esc(names), arg == "" ? "" : " \\fI" esc(arg) "\\fR"
      if (rest != "") print esc(rest)
      intag = 1; next
    }
    { line = $0; if (intag) sub(/^ +/, "", line); print esc(line) }
  '
}

{
  cat "$here/skanvo.h2m"
  echo "[COMMANDS]"
  for name in $("$skanvo" --complete ""); do
    [ "$name" = help ] && continue
    "$skanvo" help "$name" | to_roff
  done
} > "$work/include.h2m"

"${HELP2MAN:-help2man}" --no-info --section=1 --name="scan paper pages into documents" \
  --source="Skanvo" --manual="User Commands" --include="$work/include.h2m" --output="$out.tmp" "$skanvo"
mv "$out.tmp" "$out"
