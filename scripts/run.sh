#!/usr/bin/env bash
# Builds the program (optimised) and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" >&2
build=${SKANVO_RUN_BUILD:-$here/build/release}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKANVO_TESTS=OFF >&2
cmake --build "$build" -j "$(nproc)" --target skanvo >&2
exec "$build/bin/skanvo" "$@"
