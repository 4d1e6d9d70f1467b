#!/usr/bin/env bash
# Checks where the per-byte port exports lie in a built library (the three of
# the default controller and the three of the instance API): each begins on a
# 64-byte boundary and ends within that line, so that a host that
# polls the MSR before every byte runs each from one cache line. Works on the
# Linux shared library and on the Windows DLLs (built with symbols, as the
# cross build's RelWithDebInfo is); optimised builds only.
#
# The start comes from the symbol table (nm). The end is the symbol's size
# where the table has one (ELF); a PE symbol table has none, so there the end
# is that of the function's last instruction before the next symbol, not
# counting the padding that aligns what follows.
#
# Usage: check-port-placement.sh NM OBJDUMP LIBRARY
set -euo pipefail
nm=$1 objdump=$2 library=$3
line=64
fail() { echo "port placement in $library: $*" >&2; exit 1; }

# Padding the assemblers put between functions (x86 and x86-64).
padding='^(nop|xchg +%ax,%ax|data16|cs nopw|int3|lea +0x0\(%[er]?[sd]i(,%[er]iz,1)?\),%[er]?[sd]i)'

symbols=$("$nm" -S --defined-only "$library")
for name in vorn_StatusPortRead vorn_DataPortRead vorn_DataPortWrite \
  vorn_fdc_status_read vorn_fdc_data_read vorn_fdc_data_write; do
  # ELF: "address size T name"; PE (32-bit): "address T _name@bytes"; PE (64-bit): "address T name".
  entry=$(awk -v n="$name" '!found && ($NF == n || $NF ~ ("^_" n "@[0-9]+$")) {print; found = 1}' <<<"$symbols")
  [ -n "$entry" ] || fail "no symbol $name"
  read -r -a fields <<<"$entry"
  symbol=${fields[-1]}
  start=$((16#${fields[0]}))
  if [ "${#fields[@]}" = 4 ]; then
    size=$((16#${fields[1]}))
  else
    # One instruction a line, with its bytes, from the symbol to the next one.
    size=$("$objdump" -d --insn-width=16 --disassemble="$symbol" "$library" |
      awk -F'\t' -v pad="$padding" -v start="$start" '
        function hex(s,   i, v) {
          v = 0
          for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
          return v
        }
        /^ *[0-9a-f]+:\t/ {
          address = $1
          gsub(/[ :]/, "", address)
          bytes = split($2, b, " ")
          if ($3 !~ pad) last = hex(address) + bytes
        } END {printf "%.0f\n", (last > start ? last - start : 0)}')
    [ "$size" -gt 0 ] || fail "no instructions of $symbol"
  fi
  offset=$((start % line))
  [ "$offset" = 0 ] || fail "$name begins at 0x$(printf %x "$start"), $offset bytes into a $line-byte line"
  [ "$size" -le "$line" ] || fail "$name takes $size bytes, more than one $line-byte line"
  printf '%-21s at 0x%x, %2d bytes: in one %d-byte line\n' "$name" "$start" "$size" "$line"
done
