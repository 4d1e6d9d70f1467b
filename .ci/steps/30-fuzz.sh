#!/usr/bin/env bash
# A short, bounded run of each fuzz target from the seed corpus. Any crash,
# sanitizer report, broken invariant, hang or memory blow-up fails CI.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages clang libclang-rt-14-dev
seconds="${VORN_FUZZ_SECONDS:-30}"
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j"$(nproc)"
cd build-fuzz
rm -rf seeds && ./make_corpus seeds
for target in image traffic state; do
  rm -rf "run-$target" "findings-$target" && mkdir -p "run-$target" "findings-$target"
  echo "---- fuzz_$target for ${seconds} s"
  dict=() && [ -f "../fuzz/$target.dict" ] && dict=(-dict="../fuzz/$target.dict")
  ./fuzz_$target -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="findings-$target/" "run-$target" "seeds/$target" \
    > "fuzz_$target.log" 2>&1 || { tail -n 60 "fuzz_$target.log"; echo "fuzz_$target: finding in findings-$target/"; exit 1; }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "fuzz_$target.log" || true
  if [ -n "$(ls -A "findings-$target")" ]; then echo "fuzz_$target left findings"; ls "findings-$target"; exit 1; fi
done
