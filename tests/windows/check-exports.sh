#!/usr/bin/env bash
# Checks the export table of vorn.dll as a host sees it: the fifteen functions
# under their undecorated names, in alphabetical order, the first eleven with
# ordinals 1 to 11, vorn_SetDiskModel with 12, vorn_LoadState with 13,
# vorn_SaveState with 14 and vorn_AdvanceTime with 15; then the calls of the
# instance API from ordinal 16 on, alphabetical among themselves; each
# pointing at its own code, and any ordinal kept for a call still to come
# pointing at none; no imports but KERNEL32 and msvcrt, and among KERNEL32's
# the file calls of the image files and of the copy that guards a write-back
# (its flushes included).
# Usage: check-exports.sh OBJDUMP vorn.dll
set -euo pipefail
objdump=$1 dll=$2
table=$("$objdump" -p "$dll")
# "ordinal name", in name-table (alphabetical) order.
expected=("15 vorn_AdvanceTime" "1 vorn_DataPortRead" "2 vorn_DataPortWrite" "3 vorn_DiskInserted" "4 vorn_EjectDisk"
  "5 vorn_Initialise" "6 vorn_InsertDisk" "13 vorn_LoadState" "14 vorn_SaveState" "7 vorn_SetActiveCallback"
  "12 vorn_SetDiskModel"
  "8 vorn_SetMotorState" "9 vorn_SetRandomMethod" "10 vorn_Shutdown" "11 vorn_StatusPortRead"
  "16 vorn_fdc_advance_time" "17 vorn_fdc_create" "18 vorn_fdc_data_read" "19 vorn_fdc_data_write" "20 vorn_fdc_destroy"
  "21 vorn_fdc_disk_dirty" "22 vorn_fdc_disk_image" "23 vorn_fdc_disk_inserted" "24 vorn_fdc_eject_disk"
  "25 vorn_fdc_flush_disk" "26 vorn_fdc_initialise" "27 vorn_fdc_insert_disk" "28 vorn_fdc_insert_image"
  "29 vorn_fdc_load_state" "30 vorn_fdc_save_state" "31 vorn_fdc_set_active_callback"
  "32 vorn_fdc_set_disk_model" "33 vorn_fdc_set_keep_original" "34 vorn_fdc_set_motor_state"
  "35 vorn_fdc_set_random_method" "36 vorn_fdc_shutdown" "37 vorn_fdc_status_read")
# Ordinals kept for calls to come: none now.
reserved=()
n=${#expected[@]}
slots=$((n + ${#reserved[@]}))
fail() { echo "export table of $dll: $*" >&2; exit 1; }

base=$(awk '/^Ordinal Base/ {print $3; exit}' <<<"$table")
[ "$base" = 1 ] || fail "ordinal base is '$base', not 1"
count=$(awk '/^\tExport Address Table[ \t]+[0-9a-f]+$/ {print $4; exit}' <<<"$table")
[ "$((16#${count:-0}))" = "$slots" ] || fail "the address table has '$count' entries, not $slots"

# "[Ordinal/Name Pointer] Table" lists the names in name-table order with
# the address-table index beside each: ordinal = index + ordinal base.
mapfile -t names < <(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next}
  on && /^\t\[/ {gsub(/[\[\]]/, " "); print $1 + 1, $2; next} on {exit}' <<<"$table")
[ "${#names[@]}" = "$n" ] || fail "${#names[@]} names, not $n: ${names[*]}"
for i in "${!expected[@]}"; do
  want="${expected[$i]}"
  [ "${names[$i]}" = "$want" ] || fail "entry $((i + 1)) is '${names[$i]}', not '$want'"
done

# Every ordinal points at code of its own (a table of zeros or of one shared
# address means the functions were lost at the link).
# A kept ordinal's entry is empty (objdump lists it as an RVA of 0, or not
# at all).
mapfile -t listed < <(awk '/^Export Address Table -- Ordinal Base/ {on=1; next}
  on && /Export RVA/ {gsub(/[\[\]]/, " "); print $1 + 1, $(NF-2); next}
  on && /Forwarder RVA/ {gsub(/[\[\]]/, " "); print $1 + 1, "forwarder"; next} on {exit}' <<<"$table")
rvas=()
for entry in "${listed[@]}"; do
  read -r ordinal rva <<<"$entry"
  if printf '%s\n' "${reserved[@]}" | grep -qx "$ordinal"; then
    [ "$rva" != forwarder ] && [ "$((16#$rva))" -eq 0 ] || fail "kept ordinal $ordinal has an entry"
    continue
  fi
  rvas+=("$rva")
done
[ "${#rvas[@]}" = "$n" ] || fail "${#rvas[@]} addresses, not $n"
for rva in "${rvas[@]}"; do
  [ "$rva" != forwarder ] && [ "$((16#$rva))" -ne 0 ] || fail "an entry has no code: ${rvas[*]}"
done
[ "$(printf '%s\n' "${rvas[@]}" | sort -u | wc -l)" = "$n" ] || fail "entries share an address: ${rvas[*]}"
size=$(awk '/^SizeOfImage/ {print $2; exit}' <<<"$table")
for rva in "${rvas[@]}"; do
  [ "$((16#$rva))" -lt "$((16#$size))" ] || fail "address $rva lies outside the image (size $size)"
done

imports=$(awk '/DLL Name:/ {print $3}' <<<"$table" | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports '$imports', not only KERNEL32.dll and msvcrt.dll"

# The C++ runtime linked in brings KERNEL32 imports of its own; only the file
# calls are required.
mapfile -t kernel32 < <(awk '/DLL Name:/ {on = ($3 == "KERNEL32.dll"); next}
  on && /^\t[0-9a-f]+\t/ {print $NF}' <<<"$table")
for call in CreateFileA GetFileSize ReadFile SetFilePointer WriteFile SetEndOfFile FlushFileBuffers CloseHandle \
  GetFullPathNameA MoveFileA DeleteFileA GetLastError; do
  printf '%s\n' "${kernel32[@]}" | grep -qx "$call" || fail "KERNEL32.dll import $call is missing"
done
echo "export table of $(basename "$dll"): $n names, ordinals 1-$slots${reserved[*]:+ but ${reserved[*]}}, imports ${imports% }, file calls present"
