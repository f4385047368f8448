#!/bin/bash
# The page-window benchmark (Release), each benchmark in its own process, window and peer interleaved: 1,000 timers
# (peer: a std::multimap timer list), a 10,000-message burst from a host thread, localStorage set+get through the
# window (peer: the raw store).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bin=$("$here/../common/engine-bench.sh" window_bench)
for round in 1 2 3; do
    for b in BM_WindowTimers1000 BM_MultimapTimers1000 BM_WindowMessageBurst10000 BM_WindowLocalStorageSetGet \
        BM_RawStoreSetGet; do
        "$bin" --benchmark_filter="^$b\$" --benchmark_min_warmup_time=0.2 --benchmark_min_time=0.5 \
            2>/dev/null | grep "^BM_" || true
    done
done
