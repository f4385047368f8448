#!/bin/sh
# Animated images (Release): the GIF frame step, and the Lottie element's 512 × 512 frame beside rlottie's own
# renderSync of the same document and size, each program in its own process, interleaved; median CPU ms per frame.
# Usage: bench/image/run.sh [rounds (7)]   (BENCH_BUILD: the Release build folder, build/rel by default)
set -e
here=$(dirname "$0")
engine=$("$here/../common/engine-bench.sh" image_bench)
peer=$("$here/../common/engine-bench.sh" rlottie_bench)
"$here/../common/interleave.sh" "${1:-7}" 0.5 BM_GifFrameStep BM_LottieFrame512 -- "$engine" "$peer"
