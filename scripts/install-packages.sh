#!/usr/bin/env bash
# Installs the Debian packages that are missing: those of
# scripts/debian-packages.txt, or the ones named as arguments. Runs apt-get as
# root, or through sudo. Prints nothing when everything is there. When the
# packages cannot be installed it says so in one line naming them and exits
# with status 0, so that what builds without them still builds (the library
# needs none of them); with --strict it exits with status 1 instead.
#   scripts/install-packages.sh [--strict] [PACKAGE...]
set -euo pipefail
strict=0
if [ "${1:-}" = --strict ]; then strict=1; shift; fi
if [ $# -gt 0 ]; then
  wanted=("$@")
else
  mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$(dirname "$0")/debian-packages.txt" | grep .)
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q " ok installed$" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot() {
  echo "vorn: cannot install the Debian packages ${missing[*]} ($1); without them the parts that need them are left out" >&2
  exit "$strict"
}
command -v apt-get >/dev/null 2>&1 || cannot "no apt-get on this system"
sudo=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || cannot "not root, and no sudo"
  sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/vorn-apt.XXXXXX")
apt=("${sudo[@]}" apt-get -q -o DPkg::Lock::Timeout=600)
echo "vorn: installing the Debian packages ${missing[*]}" >&2
# The package lists are read first: on a fresh machine they are absent, and
# stale ones name versions the mirror no longer has.
{ "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 ||
  cannot "apt-get failed, see $log"
rm -f "$log"
