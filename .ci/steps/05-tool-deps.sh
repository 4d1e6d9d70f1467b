#!/usr/bin/env bash
# The vorn program's tests skip their libdsk round trips where libdsk-utils is
# missing, and its SVG check where python3 is: in CI both must be there.
set -euo pipefail
for tool in dskform dsktrans python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "missing $tool: the vorn program's libdsk round trips and SVG check need libdsk-utils and python3"
    exit 1
  fi
done
