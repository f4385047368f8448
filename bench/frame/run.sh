#!/bin/sh
# Painted frames of a 1920 × 1080 view (Release) beside writing the frame's bytes (memset) in the same run: a page
# of one opaque box painted whole, a 40 px spinner over a large page (the frame of what changed, and painted whole),
# and an opaque picture at its own size beside a box of the same size; then the ratios of the medians' CPU times
# (box / memset, spinner's changed frame / whole frame, picture frame / box frame and the same less the empty page's).
# Usage: bench/frame/run.sh [benchmark flags]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" frame_bench)
"$bin" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@" |
    tee /dev/stderr | awk '
    $1 ~ /_median$/ { name = $1; sub(/_median$/, "", name); cpu = $4; if ($5 == "us") cpu /= 1000; t[name] = cpu }
    END {
        if (t["BM_MemsetFrame"] > 0 && t["BM_OneBoxPageWhole"] > 0)
            printf "one box / memset            %6.2f\n", t["BM_OneBoxPageWhole"] / t["BM_MemsetFrame"]
        if (t["BM_SpinnerOverPage/1"] > 0)
            printf "spinner changed / whole     %6.3f\n", t["BM_SpinnerOverPage/0"] / t["BM_SpinnerOverPage/1"]
        if (t["BM_PictureOrBox/1"] > 0)
            printf "picture / box frame         %6.2f\n", t["BM_PictureOrBox/2"] / t["BM_PictureOrBox/1"]
        if (t["BM_PictureOrBox/1"] > t["BM_PictureOrBox/0"])
            printf "picture / box, less page    %6.2f\n", (t["BM_PictureOrBox/2"] - t["BM_PictureOrBox/0"]) / (t["BM_PictureOrBox/1"] - t["BM_PictureOrBox/0"])
    }'
# ninja -C build/rel frame_bench; bench/frame/run.sh
