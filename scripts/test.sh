#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${SKANVO_TEST_BUILD:-build/test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKANVO_SANITIZE=ON -DSKANVO_TESTS=ON -DSKANVO_BENCH=ON
cmake --build "$build" -j "$jobs"
# Each test runs in a fresh app home so no test sees another's files.
export SKANVO_LOG_LEVEL=${SKANVO_LOG_LEVEL:-warn}
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
