#!/usr/bin/env bash
# The normal build with warnings as errors, then the README's test command.
set -euo pipefail
cmake -S . -B build -DVORN_WARNINGS_AS_ERRORS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# Only the vorn_ functions may be visible in the shared library.
bad=$(nm -D --defined-only build/libvorn.so | awk '{print $3}' | grep -v '^vorn_' || true)
if [ -n "$bad" ]; then echo "unexpected exported symbols:"; echo "$bad"; exit 1; fi
