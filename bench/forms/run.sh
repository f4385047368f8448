#!/bin/sh
# The typing benchmark (Release): characters typed one by one into an input and into a text area, each keystroke
# with a frame and a paint, and a paste of 16 KB, 64 KB and 1 MB into each; view-thread CPU time per run.
# Usage: bench/forms/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" forms_bench)
"$bin" --benchmark_repetitions="${REPS:-3}" --benchmark_report_aggregates_only=true "$@"
