#!/bin/sh
# Each benchmark in its own process, interleaved; prints the medians and the ratios of one bench binary.
#   runtime: ms per 1e6 calls (per state start for StateInit) and the thunk/plain ratios;
#   classes: ns per receiver-checked read and the inherited/exact and exact/plain ratios.
# Usage: bench/script/run.sh [build dir (build/rel)] [rounds (7)] [runtime|classes|elements (runtime)]
set -e
here=$(dirname "$0")
dir=${1:-build/rel}
reps=${2:-7}
which=${3:-runtime}
case "$which" in
runtime) bin="$dir/script_runtime_bench" ;;
classes) bin="$dir/script_class_bench" ;;
elements) bin="$dir/element_binding_bench" ;;
*) echo "unknown bench '$which' (runtime or classes)" >&2; exit 2 ;;
esac
names=$("$bin" --benchmark_list_tests)
"$here/../common/interleave.sh" "$reps" 0.5 $names -- "$bin" | awk -v which="$which" '
    { t[$2] = $3; print $2, $3 " (median)", $5 " (fastest)" }
    END {
        if (which == "elements") exit
        if (which == "classes") {
            printf "inherited/exact: %.2f   exact/plain: %.2f\n",
                t["BM_GetterInherited_Thunk"] / t["BM_GetterExact_Thunk"], t["BM_GetterExact_Thunk"] / t["BM_Getter_PlainC"]
            exit
        }
        printf "method call thunk/plain: %.2f   get+set thunk/plain: %.2f   state init runtime/plain: %.2f\n",
            t["BM_MethodCall_Thunk"] / t["BM_MethodCall_PlainC"], t["BM_PropertyGetSet_Thunk"] / t["BM_PropertyGetSet_PlainC"],
            t["BM_StateInit_Runtime"] / t["BM_StateInit_PlainC"]
        e = t["BM_EmptyLoop_PlainC"]
        printf "without the loop: method %.2f   get+set %.2f\n",
            (t["BM_MethodCall_Thunk"] - e) / (t["BM_MethodCall_PlainC"] - e), (t["BM_PropertyGetSet_Thunk"] - e) / (t["BM_PropertyGetSet_PlainC"] - e)
    }'
