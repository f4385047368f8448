#!/bin/bash
# The resource cache benchmark (Release): stores and fresh look-ups of the cache beside a plain file-per-entry store
# that writes the same two files the same way (beside, then renamed) but keeps no index. Each benchmark runs in its
# own process; the peers take turns, three rounds.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bin=$("$here/../common/engine-bench.sh" cache_bench)
for round in 1 2 3; do
    for b in BM_CacheStore BM_PlainStore BM_CacheFreshLookup BM_PlainFreshLookup; do
        for n in 0 10000 50000; do
            "$bin" --benchmark_filter="^$b/$n/" 2>/dev/null | grep "^BM_" || true
        done
    done
done
