#!/bin/sh
# The text area benchmark (Release): one typed character at the end of a text area of 100, 1,000 and 10,000 lines
# (edit, re-wrap of the edited line, value, frame and paint), beside re-wrapping every line of the 10,000.
# Usage: bench/textarea/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" textarea_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
