#!/bin/sh
# Painted frames of a 1920 × 1080 view (Release) beside writing the frame's bytes (memset) in the same run: a page
# of one opaque box painted whole, a 40 px spinner over a large page (the frame of what changed, and painted whole),
# and an opaque picture at its own size beside a box of the same size.
# Usage: bench/frame/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" frame_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
