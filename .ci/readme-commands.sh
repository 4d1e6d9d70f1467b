#!/usr/bin/env bash
# Prints the commands of a Markdown section of README.md, one a line: every
# line of its shell code blocks (indented by four spaces or a tab after a
# blank line, or fenced with ``` and no language, sh, bash, shell or
# console), without a "$ " prompt, lines ending in a backslash joined to the
# next. Fails when the section is missing or holds
# other than the expected number of commands.
# Usage: readme-commands.sh README.md "Quick start" COUNT
set -euo pipefail
readme=$1 section=$2 expected=$3
[ -f "$readme" ] || { echo "readme-commands: no $readme" >&2; exit 1; }
status=0
out=$(awk -v section="$section" '
  function emit(line) {
    sub(/^[ \t]+/, "", line); sub(/^\$ /, "", line); sub(/[ \t\r]+$/, "", line)
    if (line == "") return
    if (pending != "") { line = pending " " line; pending = "" }
    if (line ~ /\\$/) { sub(/[ \t]*\\$/, "", line); pending = line; return }
    print line
  }
  /^#+ / && !fenced {
    if (found) exit
    heading = $0; sub(/^#+ +/, "", heading); sub(/[ \t#]+$/, "", heading)
    if (heading == section) { found = 1; blank = 1 }
    next
  }
  !found { next }
  /^[ \t]*```/ {
    if (!fenced) { fenced = 1; lang = $0; sub(/^[ \t]*```[ \t]*/, "", lang); shell = lang ~ /^(|sh|bash|shell|console)$/ }
    else fenced = 0
    next
  }
  fenced { if (shell) emit($0); next }
  /^[ \t]*$/ { blank = 1; next }
  /^(    |\t)/ && (blank || indented) { indented = 1; blank = 0; emit($0); next }
  { indented = 0; blank = 0 }
  END { if (pending != "") print pending; if (!found) exit 3 }
' "$readme") || status=$?
[ "$status" = 0 ] || { echo "readme-commands: no section \"$section\" in $readme" >&2; exit 1; }
commands=()
[ -z "$out" ] || mapfile -t commands <<<"$out"
if [ "${#commands[@]}" != "$expected" ]; then
  echo "readme-commands: section \"$section\" of $readme holds ${#commands[@]} commands, not $expected:" >&2
  printf '  %s\n' "${commands[@]}" >&2
  exit 1
fi
printf '%s\n' "${commands[@]}"
