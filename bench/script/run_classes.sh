#!/bin/sh
# Receiver-check benchmark: each benchmark in its own process, interleaved; median ns per read and the
# inherited/exact and exact/plain ratios, then the per-context definition of every class.
# Usage: bench/script/run_classes.sh [build dir (build/rel)] [rounds (7)]
set -e
here=$(dirname "$0")
dir=${1:-build/rel}
reps=${2:-7}
bin="$dir/tests/core/script/script_class_bench"
names=$("$bin" --benchmark_list_tests)
"$here/../common/interleave.sh" "$reps" 0.5 $names -- "$bin" | awk '
    { t[$2] = $3; print $2, $3 " (median)", $5 " (fastest)" }
    END {
        printf "inherited/exact: %.2f   exact/plain: %.2f\n",
            t["BM_GetterInherited_Thunk"] / t["BM_GetterExact_Thunk"], t["BM_GetterExact_Thunk"] / t["BM_Getter_PlainC"]
    }'
