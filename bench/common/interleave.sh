#!/bin/sh
# Runs benchmarks interleaved, each in its own process, and prints the median CPU time of each.
# Usage: interleave.sh REPS MIN_TIME BENCH_NAME... -- BINARY...
# Every round runs every (binary, benchmark) pair once, in order, after a warm-up; a benchmark missing
# from a binary is skipped. Output lines: "<binary label> <benchmark> <median ms> <runs> <fastest ms>" (the
# fastest run shows the speed with the least interference on a busy machine).
# CPU time of the benchmark's process by default; METRIC=real takes wall time (peers run as child processes).
set -e
reps=$1
mintime=$2
shift 2
names=""
while [ "$1" != "--" ]; do
    names="$names $1"
    shift
done
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
col=4
[ "${METRIC:-cpu}" != real ] || col=3
r=0
while [ $r -lt "$reps" ]; do
    for n in $names; do
        i=0
        for bin in "$@"; do
            i=$((i + 1))
            "$bin" --benchmark_filter="^$n\$" --benchmark_min_time="$mintime" --benchmark_min_warmup_time=0.1 \
                --benchmark_format=csv 2>/dev/null | awk -F, -v n="$n" -v col="$col" '$1 == "\""n"\"" {
                    t = $col; if ($5 == "us") t /= 1000; else if ($5 == "ns") t /= 1e6; else if ($5 == "s") t *= 1000;
                    print t }' >>"$out/$i.$(echo "$n" | tr '/' '_')"
        done
    done
    r=$((r + 1))
done
for n in $names; do
    i=0
    for bin in "$@"; do
        i=$((i + 1))
        f="$out/$i.$(echo "$n" | tr '/' '_')"
        [ -s "$f" ] || continue
        sort -g "$f" | awk -v b="$bin" -v n="$n" '{ v[NR] = $1 } END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %.6g %d %.6g\n", b, n, m, NR, v[1] }'
    done
done
