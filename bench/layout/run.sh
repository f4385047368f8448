#!/bin/sh
# The layout benchmark (Release): the layout-style pass and the flexbox kit per frame in a 5,000-element page,
# after one element's width changes and with 100 animated transforms.
# Usage: bench/layout/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" layout_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
