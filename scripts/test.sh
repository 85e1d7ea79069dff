#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${SKANVO_TEST_BUILD:-build/test}
jobs=$(nproc)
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
