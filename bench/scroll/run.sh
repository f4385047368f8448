#!/bin/sh
# Scrolling a 10,000-row list (Release): one wheel step, tick and paint per frame, beside the same frames of the
# still list; each in its own process, interleaved, after a warm-up. Reports the drawing calls that reach the host
# per frame beside the rows in view.
# Usage: bench/scroll/run.sh [rounds (3)] [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" scroll_bench)
rounds=${1:-3}
[ $# -gt 0 ] && shift
for r in $(seq "$rounds"); do
    for b in BM_ScrollList10000 BM_StillList10000; do
        "$bin" --benchmark_filter="^$b\$" --benchmark_min_warmup_time=0.5 --benchmark_repetitions="${REPS:-3}" \
            --benchmark_report_aggregates_only=true "$@" 2>/dev/null | grep -E "^BM_"
    done
done
