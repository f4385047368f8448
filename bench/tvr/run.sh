#!/bin/sh
# Every scene at pixel ratio 1 and 2, the renderer and cairo each in its own process, interleaved;
# prints median CPU times, renderer/cairo ratios of the medians and of the fastest runs (on a busy machine
# the fastest runs show the speed with the least interference).
# Usage: bench/tvr/run.sh [build dir (build/tvr-bench)] [rounds (7)] [more build dirs to compare...]
set -e
here=$(dirname "$0")
dir=${1:-build/tvr-bench}
reps=${2:-7}
shift 2 2>/dev/null || shift $#
bins="$dir/tvr_bench"
for d in "$@"; do bins="$bins $d/tvr_bench"; done
names=""
for s in Boxes Strokes Glyphs Circles Gradients Polyline TextPage ImageOwn ImageClip ImageBox ImageHalf ImageDouble ImageRotated \
    ImageNine ImageSmooth; do
    for r in 1 2; do names="$names BM_${s}_Tvr/$r BM_${s}_Cairo/$r"; done
done
"$here/../common/interleave.sh" "$reps" 0.3 $names -- $bins | awk '
    { split($2, p, "[_/]"); key = $1 " " p[2] " " p[4]
      if (p[3] == "Tvr") { t[key] = $3; tf[key] = $5 } else { c[key] = $3; cf[key] = $5 }; k[key] = 1 }
    END { printf "%-32s %-10s %5s %10s %10s %9s %9s\n", "build", "scene", "ratio", "tvr ms", "cairo ms", "tvr/cairo",
                 "fastest"
          for (x in k) { split(x, q, " "); printf "%-32s %-10s %5s %10.3f %10.3f %9.2f %9.2f\n", q[1], q[2], q[3], t[x],
                                                  c[x], t[x] / c[x], tf[x] / cf[x] } }' |
    sort -k1,1 -k2,2 -k3,3n
