#!/bin/sh
# The engine benchmark (Release): start-up to the first painted frame of a 1,000-element page, the frame of that
# page unchanged and with 100 boxes changing, and the peak memory of 1, 10 and 50 views. Each measurement runs in
# its own process; the rounds interleave them.
# Usage: bench/plugin/run.sh [rounds]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" engine_bench)
rounds=${1:-${REPS:-5}}
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    echo "round $i"
    "$bin" startup
    "$bin" frame still
    "$bin" frame moving
    for n in 1 10 50; do
        "$bin" views "$n" page
        "$bin" views "$n" blank
    done
done
