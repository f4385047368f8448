#!/usr/bin/env bash
# Builds the engine (Release) and the engine benchmark, then runs each measurement in its own process, interleaved,
# five rounds: start-up to first frame, unchanged-frame tick+paint, and peak memory for 1, 10 and 50 views.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TW_BUILD_DIR:-$here/build/release}"
jobs="${TW_JOBS:-3}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF -DTW_DEPS_DIR="${TW_DEPS_DIR:-$here/.deps}" >/dev/null
cmake --build "$build" -j "$jobs" --target TwKit
cmake -S "$here/bench/plugin" -B "$build/engine-bench" -G Ninja -DTW_TWKIT_DIR="$build" >/dev/null
cmake --build "$build/engine-bench"
prog="$build/engine-bench/engine_bench"
for round in 1 2 3 4 5; do
    "$prog" startup
    "$prog" frame
    for n in 1 10 50; do "$prog" views "$n"; done
done
