#!/bin/sh
# The element-base benchmark (Release): attribute writes and reads, hit tests in a 10,000-element tree, one event
# through 10 listeners on each of 20 levels.
# Usage: bench/document/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" document_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
