#!/bin/sh
# Runs both builds in the same session and prints patched/stock time ratios.
set -e
dir=${1:-build/se-bench}
args="--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv"
"$dir/scriptengine_bench_stock" $args 2>/dev/null | grep '_median' > /tmp/se-stock.csv
"$dir/scriptengine_bench_patched" $args 2>/dev/null | grep '_median' > /tmp/se-patched.csv
paste -d, /tmp/se-stock.csv /tmp/se-patched.csv | awk -F, '{printf "%-28s stock %8.2f ms  patched %8.2f ms  ratio %.3f\n", $1, $4, $14, $14/$4}'
