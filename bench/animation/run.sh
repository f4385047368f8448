#!/bin/sh
# The timing-function solver beside its peer and the animation-list build, each benchmark in its own process,
# interleaved; prints median CPU times in ns per call.
# Usage: bench/animation/run.sh [build dir (build/animation-bench)] [rounds (7)]
set -e
here=$(dirname "$0")
dir=${1:-build/animation-bench}
reps=${2:-7}
[ -x "$dir/animation_bench" ] || { cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null && ninja -C "$dir" >/dev/null; }
names=$("$dir/animation_bench" --benchmark_list_tests)
"$here/../common/interleave.sh" "$reps" 0.2 $names -- "$dir/animation_bench" |
    awk '{ printf "%-28s median %10.2f ns  fastest %10.2f ns  (%d runs)\n", $2, $3 * 1e6, $5 * 1e6, $4 }'
