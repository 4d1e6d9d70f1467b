#!/usr/bin/env bash
# Debian packages for the normal build, the tests and the tools.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
mapfile -t pkgs < <(grep -v '^\s*#' "$(dirname "$0")/../packages.txt" | grep -v '^\s*$')
need_packages "${pkgs[@]}"
