#!/bin/sh
# Makes a 4-second 1280 × 720 film at 30 frames a second (H.264, a moving test pattern) and gives the CPU time per
# frame of the media library's decoding and upload beside the ffmpeg program's decoding to nothing, each in its own
# process, interleaved. Usage: bench/media/run.sh [build dir (build/media-bench)] [rounds (5)]
set -e
here=$(dirname "$0")
dir=${1:-build/media-bench}
reps=${2:-5}
film=${MEDIA_BENCH_FILM:-/tmp/media-bench-720p.mp4}
[ -f "$film" ] || ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 -c:v libx264 -pix_fmt yuv420p \
    -y "$film"
export MEDIA_BENCH_FILM="$film" MEDIA_BENCH_FRAMES=120
# Both report CPU time per frame as their manual time (the peer's is its child process's).
METRIC=real "$here/../common/interleave.sh" "$reps" 1 BM_LibraryDecodeUpload/manual_time BM_FfmpegNull/manual_time -- \
    "$dir/media_bench" |
    awk '{ t[$2] = $3 } END { printf "library+upload %.3f ms/frame, ffmpeg -f null %.3f ms/frame, ratio %.2f\n",
        t["BM_LibraryDecodeUpload/manual_time"], t["BM_FfmpegNull/manual_time"],
        t["BM_LibraryDecodeUpload/manual_time"] / t["BM_FfmpegNull/manual_time"] }'
