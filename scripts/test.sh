#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${SKANVO_TEST_BUILD:-build/test}
# The compiler cache keys on paths relative to the checkout, so another clone on this machine (CI's
# fresh one) finds what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=${SKANVO_JOBS:-$(nproc)}
# CI sets SKANVO_WERROR=ON so that a new warning fails it; a local run keeps the flags of the
# shared compiler cache (the warnings show all the same).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKANVO_SANITIZE=ON -DSKANVO_TESTS=ON -DSKANVO_BENCH=ON \
  -DSKANVO_WERROR="${SKANVO_WERROR:-OFF}"
cmake --build "$build" -j "$jobs"
export SKANVO_LOG_LEVEL=${SKANVO_LOG_LEVEL:-warn}
# Tests make their own app homes; anything that slips past them lands in this scratch home, never
# in the user's real one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SKANVO_HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

# ThreadSanitizer cannot share a build with AddressSanitizer: a build of its own holds only the
# test programs of the code that runs many threads at once (the dispatch layer, the cloud
# framework's task pipeline, the page detector, the document store and the browser with their
# background work), and every report fails the run.
tsan=${SKANVO_TSAN_BUILD:-build/tsan}
tsan_tests="platform_dispatch_tests;HXCloud_core_tests;HXCloud_services_tests;platform_vision_tests;Skanvo_core_tests;Skanvo_browser_tests"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKANVO_TSAN=ON -DSKANVO_TESTS=ON -DSKANVO_BENCH=OFF \
  "-DSKANVO_TEST_TARGETS=$tsan_tests"
cmake --build "$tsan" -j "$jobs" --target ${tsan_tests//;/ }
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/platform/testing/tsan.supp} \
  ctest --test-dir "$tsan" -j "$jobs" --output-on-failure --timeout 600
