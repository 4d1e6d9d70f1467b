#!/usr/bin/env bash
# Instructions per port access, counted by callgrind: the controller's
# vorn_DataPortRead in a direct transfer and in a weak copy, and its
# vorn_StatusPortRead with the countdown armed, each next to the baseline
# library's call of the same shape.
#
# Each figure is the difference of two runs of vorn_count_accesses that differ
# only in how many accesses they make, divided by the difference in accesses:
# the fixed cost (loading, the insert, the command, the exit) cancels.
# "in the export" counts only instructions inside the called function and
# what it calls (--toggle-collect); "whole program" counts everything,
# the host loop and the call through the PLT included.
# The toggle patterns match whole function names: no function of the host
# loop may match them (none of its names holds "Port" or "vorn_fdc_").
#
#   bench/callgrind.sh [BUILD_DIR]      (default build-bench; Release build)
#   bench/callgrind.sh --figures [BUILD_DIR]
#
# --figures prints only the controller's polling-host figures that CI keeps
# (.ci/steps/60-instruction-counts.sh), one a line: LOOP MODEL WHERE COUNT,
# LOOP track or sector, MODEL classic or real, WHERE loop or exports (the
# default controller through the exports), instance-loop or instance-calls (a
# controller of the instance API through its calls).
set -euo pipefail

figures=0
if [ "${1:-}" = --figures ]; then figures=1; shift; fi
build=${1:-build-bench}
driver=$build/bench/vorn_count_accesses
if [ ! -x "$driver" ]; then
  echo "no $driver: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build -j4" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions MODE COUNT [FUNCTION [MODEL]]: total Ir of one run, collected
# only inside FUNCTION when one is given (empty: everywhere), under MODEL
# (polling modes only).
instructions() {
  local mode=$1 count=$2 function=${3:-} model=${4:-}
  local out=$work/callgrind.out
  local args=(--tool=callgrind --callgrind-out-file="$out")
  [ -n "$function" ] && args+=(--collect-atstart=no "--toggle-collect=$function")
  local driver_args=("$mode" "$count")
  [ -n "$model" ] && driver_args+=("$model")
  valgrind "${args[@]}" "$driver" "${driver_args[@]}" >"$work/stdout" 2>"$work/stderr" || {
    cat "$work/stdout" "$work/stderr" >&2
    exit 1
  }
  awk '/^(summary|totals):/ {print $2; exit}' "$out"
}

# per_access MODE SHORT LONG ACCESSES_PER_COUNT [FUNCTION [MODEL [DIGITS]]]
per_access() {
  local mode=$1 short=$2 long=$3 per=$4 function=${5:-} model=${6:-} digits=${7:-2}
  local a b
  a=$(instructions "$mode" "$short" "$function" "$model")
  b=$(instructions "$mode" "$long" "$function" "$model")
  awk -v a="$a" -v b="$b" -v n=$(( (long - short) * per )) -v d="$digits" 'BEGIN {printf "%.*f", d, (b - a) / n}'
}

if [ "$figures" = 1 ]; then
  for kind in poll poll-sector; do
    loop=track
    [ "$kind" = poll-sector ] && loop=sector
    for model in classic real; do
      echo "$loop $model loop $(per_access "$kind" 8 40 4608 '' "$model" 3)"
      echo "$loop $model exports $(per_access "$kind" 8 40 4608 'vorn_*Port*' "$model" 3)"
      echo "$loop $model instance-loop $(per_access "instance-$kind" 8 40 4608 '' "$model" 3)"
      echo "$loop $model instance-calls $(per_access "instance-$kind" 8 40 4608 'vorn_fdc_*' "$model" 3)"
    done
  done
  exit 0
fi

row() {  # row LABEL VORN BASELINE
  awk -v l="$1" -v v="$2" -v b="$3" 'BEGIN {printf "%-44s %8s %9s %7.2f\n", l, v, b, v / b}'
}

printf "%-44s %8s %9s %7s\n" "instructions per access" "vorn" "baseline" "ratio"
base_read=$(per_access baseline-read 1000 11000 1 vorn_baseline_DataRead)
row "data-port read, direct (in the export)" "$(per_access direct 1000 11000 1 vorn_DataPortRead)" "$base_read"
row "data-port read, weak copy (in the export)" "$(per_access weak 1000 7000 1 vorn_DataPortRead)" "$base_read"
row "data-port read, direct (whole program)" "$(per_access direct 1000 11000 1)" "$(per_access baseline-read 1000 11000 1)"
row "status read, countdown armed (in the export)" \
  "$(per_access status 100 1100 64 vorn_StatusPortRead)" "$(per_access baseline-status 100 1100 64 vorn_baseline_StatusRead)"

# The polling host (polling_host.h): per sector byte, from runs over 8 and 40
# tracks, so that per byte also counts the host's loop, the commands and
# results, and the track loads spread over the bytes. "the loop" is the whole
# program; "in the exports" only what the port functions run.
printf "\n%-44s %8s %9s %7s\n" "polling host, instructions per data byte" "vorn" "baseline" "ratio"
for kind in poll poll-sector; do
  what="one READ DATA per track"
  [ "$kind" = poll-sector ] && what="one READ DATA per sector"
  row "$what (the loop)" \
    "$(per_access "$kind" 8 40 4608)" "$(per_access "baseline-$kind" 8 40 4608)"
  row "$what (in the exports)" \
    "$(per_access "$kind" 8 40 4608 'vorn_*Port*')" "$(per_access "baseline-$kind" 8 40 4608 'vorn_baseline_*')"
done

# The same loops on a controller of the instance API, next to the exports'
# default controller: the calls reach the record through their argument.
printf "\n%-44s %8s %9s %7s\n" "polling host, instructions per data byte" "instance" "exports" "ratio"
for kind in poll poll-sector; do
  what="one READ DATA per track"
  [ "$kind" = poll-sector ] && what="one READ DATA per sector"
  row "$what (the loop)" "$(per_access "instance-$kind" 8 40 4608)" "$(per_access "$kind" 8 40 4608)"
  row "$what (in the calls)" \
    "$(per_access "instance-$kind" 8 40 4608 'vorn_fdc_*')" "$(per_access "$kind" 8 40 4608 'vorn_*Port*')"
done

# One single-sector READ DATA late in a 200-entry extended list: the growth
# per entry before it, from the commands at list index 10 and 190.
near=$(instructions late 10 vorn_count_ReadLateSector)
far=$(instructions late 190 vorn_count_ReadLateSector)
awk -v a="$near" -v b="$far" 'BEGIN {
  printf "\nREAD DATA of list index 10: %d instructions; of index 190: %d; %.2f per entry before it\n", a, b, (b - a) / 180 }'
