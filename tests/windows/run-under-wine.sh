#!/usr/bin/env bash
# Runs a Windows console program under a headless Wine, in a Wine prefix of its
# own under a temporary directory, with the given DLLs beside it; the
# program's exit code is the result. The wineserver is started first and
# killed at the end, so that no Wine process outlives the run (or keeps the
# caller's output open). As root, the program runs as an unprivileged user
# (VORN_WINE_USER, default nobody): root opens every file for writing, and the
# program needs files that open only for reading.
# Files the program leaves beside itself named *.vorn-result are copied to
# the folder VORN_WINE_RESULTS names, when it is set.
# Usage: run-under-wine.sh PROGRAM.exe [FILE...]
set -euo pipefail
program=$1
shift
for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "run-under-wine: $tool not found (install wine and wine32:i386)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-wine.XXXXXX)
mkdir "$work/bin" "$work/prefix"
cp "$program" "$@" "$work/bin/"
as_user=()
if [ "$(id -u)" = 0 ]; then
  user=${VORN_WINE_USER:-nobody}
  chown -R "$(id -u "$user"):$(id -g "$user")" "$work"
  as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
fi
wine_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" LANG=C.UTF-8
  WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
in_wine() { "${as_user[@]}" "${wine_env[@]}" "$@"; }

cleanup() {
  if [ -n "${VORN_WINE_RESULTS:-}" ]; then
    mkdir -p "$VORN_WINE_RESULTS"
    find "$work/bin" -maxdepth 1 -name '*.vorn-result' -exec cp {} "$VORN_WINE_RESULTS/" \;
  fi
  in_wine wineserver -k >/dev/null 2>&1 || true
  in_wine wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

in_wine wineserver -p >/dev/null 2>&1
if ! timeout 300 "${as_user[@]}" "${wine_env[@]}" wineboot --init >/dev/null 2>&1; then
  echo "run-under-wine: wineboot --init failed" >&2
  exit 1
fi
cd "$work/bin"
status=0
timeout 300 "${as_user[@]}" "${wine_env[@]}" wine "$(basename "$program")" </dev/null || status=$?
[ "$status" = 0 ] || echo "run-under-wine: $(basename "$program") exited with $status" >&2
exit "$status"
