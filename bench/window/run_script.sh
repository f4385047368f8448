#!/bin/bash
# The window's script members (Release), each benchmark in its own process, interleaved over three rounds:
# setTimeout+clearTimeout, innerWidth beside a plain global read (the loop's own cost), localStorage
# setItem+getItem from script beside the same pair on the raw key-value store.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bin=$("$here/../common/engine-bench.sh" window_script_bench)
for round in 1 2 3; do
    for b in BM_ScriptSetClearTimeout BM_ScriptInnerWidth BM_ScriptPlainGlobal BM_ScriptLocalStorageSetGet \
        BM_RawStoreSetGet; do
        "$bin" --benchmark_filter="^$b\$" --benchmark_min_warmup_time=0.2 --benchmark_min_time=0.5 \
            2>/dev/null | grep "^BM_" || true
    done
done
