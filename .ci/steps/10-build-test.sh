#!/usr/bin/env bash
# The normal build with warnings as errors, then the README's test command.
set -euo pipefail
cmake -S . -B build -DVORN_WARNINGS_AS_ERRORS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# Exactly the twelve vorn_ functions may be visible in the shared library.
expected=(vorn_DataPortRead vorn_DataPortWrite vorn_DiskInserted vorn_EjectDisk vorn_Initialise
  vorn_InsertDisk vorn_SetActiveCallback vorn_SetDiskModel vorn_SetMotorState vorn_SetRandomMethod
  vorn_Shutdown vorn_StatusPortRead)
actual=$(nm -D --defined-only build/libvorn.so | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
if [ "$actual" != "${expected[*]} " ]; then
  echo "exported symbols are not the twelve vorn_ functions: $actual"; exit 1
fi
