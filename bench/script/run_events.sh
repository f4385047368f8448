#!/bin/sh
# Event dispatch: the engine's chain walk with event objects beside the plain listener calls, each run in its own
# process, interleaved. Prints one line per run (ns per dispatch, allocations per dispatch, memory before/after).
# Usage: bench/script/run_events.sh [build dir (build/rel)] [rounds (5)] [dispatches (100000)]
set -e
dir=${1:-build/rel}
reps=${2:-5}
count=${3:-100000}
bin="$dir/tests/core/script/event_dispatch_bench"
i=0
while [ "$i" -lt "$reps" ]; do
    "$bin" engine "$count"
    "$bin" plain "$count"
    i=$((i + 1))
done
