#!/bin/bash
# The networking benchmark (Release), each benchmark in its own process, engine and curl program interleaved:
# 1 KB XMLHttpRequest GETs from a page script on a kept-alive connection and a 50 MB body, beside the curl program;
# a 100 MB download at 60 ticks per second beside `curl -o /dev/null` of the same body, and one tick with 50
# transfers open. Needs the curl program.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bin=$("$here/../common/engine-bench.sh" net_bench)
for round in 1 2 3; do
    for b in BM_EngineXhrGets1KB BM_CurlProgramGets1KB BM_EngineXhrBody50MB BM_CurlProgramBody50MB \
        BM_EngineDownload100MBAt60Ticks BM_CurlProgramDownload100MB BM_TickWith50OpenTransfers \
        BM_EngineWsRoundTrips BM_PythonWsRoundTrips BM_EngineWsBinary1MB BM_PythonWsBinary1MB; do
        "$bin" --benchmark_filter="^$b(/|$)" 2>/dev/null | grep "^BM_" || true
    done
done
