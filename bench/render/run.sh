#!/bin/sh
# The page frame through the drawing interface and with cairo, at pixel ratio 1 and 2, each run in its own
# process, interleaved; prints median CPU times and the interface/cairo ratio.
# Usage: bench/render/run.sh [build dir (build/render-bench)] [rounds (7)]
set -e
here=$(dirname "$0")
dir=${1:-build/render-bench}
reps=${2:-7}
names="BM_Page_Iface/1 BM_Page_Cairo/1 BM_Page_Iface/2 BM_Page_Cairo/2"
"$here/../common/interleave.sh" "$reps" 0.3 $names -- "$dir/render_bench" | awk '
    { split($2, p, "[_/]"); if (p[3] == "Iface") t[p[4]] = $3; else c[p[4]] = $3 }
    END { printf "%-6s %12s %10s %10s\n", "ratio", "interface ms", "cairo ms", "ratio"
          for (r in t) printf "%-6s %12.3f %10.3f %10.2f\n", r, t[r], c[r], t[r] / c[r] }'
