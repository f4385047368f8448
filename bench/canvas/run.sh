#!/bin/sh
# The canvas frame on the engine and in Chromium's canvas (software), each in its own process, interleaved; prints
# the median frame time of each and the engine/Chromium ratio.
# Usage: bench/canvas/run.sh [release build dir (build/rel)] [rounds (5)]
set -e
here=$(dirname "$0")
dir=${1:-build/rel}
reps=${2:-5}
METRIC=real "$here/../common/interleave.sh" "$reps" 1 BM_CanvasFrame BM_ChromiumCanvasFrame -- \
    "$dir/canvas_bench" | awk '{ t[$2] = $3 } END { printf "engine %.2f ms/frame, chromium %.2f ms/frame, ratio %.2f\n",
        t["BM_CanvasFrame"], t["BM_ChromiumCanvasFrame"], t["BM_CanvasFrame"] / t["BM_ChromiumCanvasFrame"] }'
