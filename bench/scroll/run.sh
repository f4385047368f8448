#!/bin/sh
# Scrolling a 10,000-row list (Release): one wheel step, tick and paint per frame; reports the drawing calls that
# reach the host per frame beside the rows in view.
# Usage: bench/scroll/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" scroll_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
