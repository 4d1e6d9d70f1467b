#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any out-of-bounds access, leak or undefined
# operation fails its test. Then the tests of controllers in threads, built
# with ThreadSanitizer: any data race between controllers fails them.
set -euo pipefail
# Unoptimised: the sanitizers see every access as written, and the build takes a
# third of the time of an optimised one. The vorn program's own tests ran in the
# normal build; here the library and its test suite are what count.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_WARNINGS_AS_ERRORS=ON \
  -DVORN_BUILD_BENCH=OFF -DVORN_BUILD_TOOLS=OFF
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# Controllers of the instance API in threads, under ThreadSanitizer: the
# library and the instance tests only, each test in a process of its own as
# ctest runs them (the default controller is fresh once per process).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE_THREAD=ON -DVORN_WARNINGS_AS_ERRORS=ON \
  -DVORN_BUILD_BENCH=OFF -DVORN_BUILD_TOOLS=OFF
cmake --build build-tsan -j"$(nproc)" --target vorn_instance_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for test in $(build-tsan/tests/vorn_instance_tests --gtest_list_tests |
  awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}'); do
  build-tsan/tests/vorn_instance_tests --gtest_filter="$test" --gtest_brief=1
done
