#!/usr/bin/env bash
# Instructions per data byte of the polling host (bench/polling_host.h: a
# status read before every byte, then the data read), counted by callgrind
# for both loops (one READ DATA per track, one per sector) under both disk
# models, for the whole loop and inside the port exports. The counts do not
# depend on the machine's load. The step fails when any of them rises more
# than 5 % above the figure in 60-instruction-counts.figures beside it.
#
#   .ci/steps/60-instruction-counts.sh            check
#   .ci/steps/60-instruction-counts.sh --update   rewrite the figures from this build
#
# Installs valgrind (and what the benchmarks build needs) when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
update=0
if [ "${1:-}" = --update ]; then update=1; fi

need_packages valgrind libbenchmark-dev
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j4 --target vorn_count_accesses
# The figures go with the per-byte exports placed for speed; a misplaced
# export fails the step after the counts are shown.
placed=0
bash tests/check-port-placement.sh nm objdump "$build/libvorn.so" || placed=$?

figures=.ci/steps/60-instruction-counts.figures
measured=$(bash bench/callgrind.sh --figures "$build")
if [ "$update" = 1 ]; then
  [ "$placed" = 0 ] || exit "$placed"
  {
    echo "# Instructions per data byte of the polling host, counted by callgrind in a"
    echo "# Release build; .ci/steps/60-instruction-counts.sh fails when one rises more"
    echo "# than 5 % above its figure here, and --update rewrites this file."
    echo "# loop model where instructions"
    echo "$measured"
  } >"$figures"
  echo "$figures rewritten:"
  cat "$figures"
  exit 0
fi

# Every committed figure must be measured, and stay within 5 % of it.
awk -v limit=1.05 '
  NR == FNR { if ($0 !~ /^#/ && NF == 4) { order[++n] = $1 " " $2 " " $3; kept[order[n]] = $4 }; next }
  { now[$1 " " $2 " " $3] = $4 }
  END {
    printf "%-24s %10s %10s %7s\n", "per data byte", "committed", "measured", "ratio"
    for (i = 1; i <= n; i++) {
      key = order[i]
      if (!(key in now)) { printf "%-24s %10s %10s   not measured\n", key, kept[key], "-"; bad = 1; continue }
      ratio = now[key] / kept[key]
      printf "%-24s %10.3f %10.3f %7.3f%s\n", key, kept[key], now[key], ratio, (ratio > limit ? "  more than 5 % above" : "")
      if (ratio > limit) bad = 1
    }
    if (bad) { print "instruction counts rose: see above (after a deliberate change, run this step with --update)"; exit 1 }
  }' "$figures" <(echo "$measured")
exit "$placed"
