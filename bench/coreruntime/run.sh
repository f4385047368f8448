#!/bin/sh
# Each benchmark of the core runtime and of its standard-library peer in its own process, interleaved;
# prints median CPU times (ns), engine/peer ratios of the medians and of the fastest runs (the least disturbed on
# a busy machine).
# Usage: bench/coreruntime/run.sh [build dir (build/core-bench)] [rounds (7)] [more build dirs to compare...]
set -e
here=$(dirname "$0")
dir=${1:-build/core-bench}
reps=${2:-7}
shift 2 2>/dev/null || shift $#
bins="$dir/coreruntime_bench"
for d in "$@"; do bins="$bins $d/coreruntime_bench"; done
names=$("$dir/coreruntime_bench" --benchmark_list_tests | grep -v Allocations)
printf "%-40s %-28s %14s %-36s %14s %6s %8s\n" binary engine "median ns" peer "median ns" ratio fastest
"$here/../common/interleave.sh" "$reps" 0.2 $names -- $bins | awk '
    { n = $2; sub(/_[^_]*$/, "", n); key = $1 " " n
      if ($2 ~ /_(Engine|TaskQueue|NameString|StringT|ObjectPtr)$/) e[key] = $3 " " $2 " " $5; else p[key] = $3 " " $2 " " $5
      k[key] = 1 }
    END { for (x in k) { split(e[x], a, " "); split(p[x], b, " "); split(x, q, " ")
          printf "%-40s %-28s %14.1f %-36s %14.1f %6.2f %8.2f\n", q[1], a[2], a[1] * 1e6, b[2], b[1] * 1e6, a[1] / b[1],
                 a[3] / b[3] } }' | sort
