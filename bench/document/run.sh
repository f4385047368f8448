#!/bin/sh
# The element-base benchmark (Release): attribute writes and reads, hit tests in a 10,000-element tree, one event
# through 10 listeners on each of 20 levels. With "page" first: a compiled page of 1,000 and of 10,000 elements built,
# first updated, painted, and an unchanged frame.
# Usage: bench/document/run.sh [page] [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
target=document_bench
if [ "$1" = page ]; then
    target=page_bench
    shift
fi
bin=$("$(dirname "$0")/../common/engine-bench.sh" $target)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
