#!/bin/sh
# The paint benchmark (Release): one frame's paint of a typical page and of a 10,000-element page of which a
# screenful is visible (culled, and with culling off for comparison), and an unchanged frame's update.
# Usage: bench/paint/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" paint_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
