#!/bin/sh
# Each benchmark in its own process, interleaved; prints the medians (ms per 1e6 calls) and the ratios to the
# plain QuickJS C function.
# Usage: bench/native/run.sh [build dir (build/rel)] [rounds (7)]
set -e
here=$(dirname "$0")
dir=${1:-build/rel}
reps=${2:-7}
bin="$dir/native_call_bench"
names=$("$bin" --benchmark_list_tests)
"$here/../common/interleave.sh" "$reps" 0.5 $names -- "$bin" | awk '
    { t[$2] = $3; print $2, $3 " (median)", $5 " (fastest)" }
    END {
        printf "module/plain: %.2f   addon/plain: %.2f\n",
            t["BM_Call_NativeModule"] / t["BM_Call_PlainC"], t["BM_Call_Addon"] / t["BM_Call_PlainC"]
    }'
