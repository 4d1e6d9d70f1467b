#!/usr/bin/env bash
# Instructions per data byte of the polling host (bench/polling_host.h: a
# status read before every byte, then the data read), counted by callgrind
# for both loops (one READ DATA per track, one per sector) under both disk
# models, for the whole loop and inside the port exports; and the same on a
# controller of the instance API, through its calls. The counts do not
# depend on the machine's load. The step fails when any of them rises more
# than 5 % above the figure in 60-instruction-counts.figures beside it, or
# when a figure of the instance API lies more than 4 instructions per data
# byte above the exports' (two calls a byte, at most two more each).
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
    echo "# than 5 % above its figure here, and --update rewrites this file. Column"
    echo "# WHERE is loop or exports for the default controller through the exports,"
    echo "# instance-loop or instance-calls for a controller of the instance API."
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
    printf "%-30s %10s %10s %7s\n", "per data byte", "committed", "measured", "ratio"
    for (i = 1; i <= n; i++) {
      key = order[i]
      if (!(key in now)) { printf "%-30s %10s %10s   not measured\n", key, kept[key], "-"; bad = 1; continue }
      ratio = now[key] / kept[key]
      printf "%-30s %10.3f %10.3f %7.3f%s\n", key, kept[key], now[key], ratio, (ratio > limit ? "  more than 5 % above" : "")
      if (ratio > limit) bad = 1
    }
    if (bad) { print "instruction counts rose: see above (after a deliberate change, run this step with --update)"; exit 1 }
  }' "$figures" <(echo "$measured")

# The instance API's per-byte cost next to the exports', as measured now.
awk -v limit=4 '
  { order[++n] = $1 " " $2 " " $3; now[order[n]] = $4 }
  END {
    printf "%-30s %10s %10s %7s\n", "instance API per data byte", "exports", "instance", "more"
    for (i = 1; i <= n; i++) {
      key = order[i]
      split(key, k, " ")
      if (k[3] != "loop" && k[3] != "exports") continue
      other = k[1] " " k[2] " " (k[3] == "loop" ? "instance-loop" : "instance-calls")
      if (!(other in now)) { printf "%-30s not measured\n", other; bad = 1; continue }
      more = now[other] - now[key]
      printf "%-30s %10.3f %10.3f %7.3f%s\n", key, now[key], now[other], more, (more > limit ? "  too many" : "")
      if (more > limit) bad = 1
    }
    if (bad) { print "the instance API costs more than 4 instructions per data byte over the exports"; exit 1 }
  }' <(echo "$measured")
exit "$placed"
