#!/bin/sh
# Runs the stock and the patched build interleaved, each benchmark in its own process (outputs in a
# temporary folder), and prints the median times and patched/stock ratios.
# Usage: bench/scriptengine/run.sh [build dir (build/se-bench)] [rounds (7)] [benchmark regex (all)]
set -e
here=$(dirname "$0")
dir=${1:-build/se-bench}
rounds=${2:-7}
filter=${3:-.}
names=$("$dir/scriptengine_bench_stock" --benchmark_list_tests | grep -E "$filter")
"$here/../common/interleave.sh" "$rounds" 0.3 $names -- "$dir/scriptengine_bench_stock" "$dir/scriptengine_bench_patched" |
    awk '{ if ($1 ~ /_stock$/) s[$2] = $3; else p[$2] = $3; k[$2] = 1 }
        END { for (n in k) printf "%-28s stock %9.3f ms  patched %9.3f ms  ratio %.3f\n", n, s[n], p[n], p[n] / s[n] }' | sort
