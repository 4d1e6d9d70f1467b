#!/usr/bin/env bash
# The Quick start (00-quick-start.sh) built everything with warnings as errors
# and ran every test; here the shared library it built shows its exports, and
# where the per-byte ones lie.
set -euo pipefail
# Exactly the fifteen vorn_ functions may be visible in the shared library.
expected=(vorn_AdvanceTime vorn_DataPortRead vorn_DataPortWrite vorn_DiskInserted vorn_EjectDisk vorn_Initialise
  vorn_InsertDisk vorn_LoadState vorn_SaveState vorn_SetActiveCallback vorn_SetDiskModel vorn_SetMotorState vorn_SetRandomMethod
  vorn_Shutdown vorn_StatusPortRead)
actual=$(nm -D --defined-only build/libvorn.so | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
if [ "$actual" != "${expected[*]} " ]; then
  echo "exported symbols are not the fifteen vorn_ functions: $actual"; exit 1
fi
# Each per-byte port export begins a 64-byte line and fits in it.
bash tests/check-port-placement.sh nm objdump build/libvorn.so
