#!/bin/sh
# Each benchmark in its own process, interleaved; prints median milliseconds per 1e6 calls (per
# state start for StateInit) and the thunk/plain ratios.
# Usage: bench/script/run.sh [build dir (build/rel)] [rounds (7)]
set -e
here=$(dirname "$0")
dir=${1:-build/rel}
reps=${2:-7}
bin="$dir/tests/core/script/script_runtime_bench"
names=$("$bin" --benchmark_list_tests)
"$here/../common/interleave.sh" "$reps" 0.5 $names -- "$bin" | awk '
    { t[$2] = $3; print $2, $3 " ms (median)", $5 " ms (fastest)" }
    END {
        printf "method call thunk/plain: %.2f   get+set thunk/plain: %.2f   state init runtime/plain: %.2f\n",
            t["BM_MethodCall_Thunk"] / t["BM_MethodCall_PlainC"], t["BM_PropertyGetSet_Thunk"] / t["BM_PropertyGetSet_PlainC"],
            t["BM_StateInit_Runtime"] / t["BM_StateInit_PlainC"]
        e = t["BM_EmptyLoop_PlainC"]
        printf "without the loop: method %.2f   get+set %.2f\n",
            (t["BM_MethodCall_Thunk"] - e) / (t["BM_MethodCall_PlainC"] - e), (t["BM_PropertyGetSet_Thunk"] - e) / (t["BM_PropertyGetSet_PlainC"] - e)
    }'
