#!/usr/bin/env bash
# Every whole-process figure of `skanvo scan` in one run, for bench/README.md: builds the
# optimised program from clean, says how loaded the machine is, and runs whole_process.py (one
# page and each further page against the floor and the Python/OpenCV scanner, 40 pages on every
# core against one core, peak memory). Multi-core figures mean something only on an otherwise
# idle machine: compare the load averages it prints with the number of cores.
#
#     bench/scanner/run_whole_process.sh [ROUNDS [CORE]]
#
# ROUNDS defaults to 5; CORE, the core single-core figures are pinned to, to the last one but one.
# SKANVO_BENCH_BUILD names the build folder (default build/rel), SKANVO_JOBS the build jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh >&2
build=${SKANVO_BENCH_BUILD:-build/rel}
rounds=${1:-5}
core=${2:-$(( $(nproc) > 1 ? $(nproc) - 2 : 0 ))}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKANVO_BENCH=ON -DSKANVO_TESTS=OFF >&2
ninja -C "$build" -t clean >&2
cmake --build "$build" -j "${SKANVO_JOBS:-$(nproc)}" --target skanvo >&2
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, commit $(git rev-parse --short HEAD)"
echo "processes running at the start: $(ps -e --no-headers -o stat | grep -c '^R')"
/usr/bin/python3 bench/scanner/whole_process.py --skanvo "$build/bin/skanvo" --rounds "$rounds" --core "$core"
