#!/usr/bin/env bash
# The README's Quick start as a new user meets it on a fresh clone: its two
# commands, read from README.md so that they cannot drift, each run as
# written. The first installs the packages, builds and runs the vorn program,
# which must print the sample disk's survey; the second runs every test.
# Their build folder is the one the later steps use; CXXFLAGS makes every
# compiler warning an error in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t commands < <(bash .ci/readme-commands.sh README.md "Quick start" 2)
[ "${#commands[@]}" = 2 ] || exit 1
export CXXFLAGS="${CXXFLAGS:-} -Werror"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for i in 0 1; do
  echo "---- \$ ${commands[$i]}"
  bash -c "${commands[$i]}" 2>&1 | tee "$log"
  if [ "$i" = 0 ] && ! grep -q "^sample disk (built in)$" "$log"; then
    echo "the first Quick start command did not print the sample disk's survey"; exit 1
  fi
done
