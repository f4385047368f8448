#!/bin/bash
# Builds the core-helper benchmark (optimised, no sanitizers) and runs it; extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-corehelper}"
mkdir -p "$out"
cd "$root"
# The task queue reaches the window's headers, which include QuickJS: the unpacked sources of a configured build.
qjs=$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -n 1)
g++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude ${qjs:+-I"$qjs"} bench/corehelper/corehelper_bench.cpp \
    src/core/helper/{MD5,Uri,ReferrenceObject,Log,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler}.cpp \
    src/core/html/window/H5WindowRegistry.cpp src/common/private/{Memory,Base64,BxUtil,TextHelper}.cpp src/platform/bx/*.cpp \
    -o "$out/corehelper_bench" -lbenchmark -lcrypto -pthread -ldl
"$out/corehelper_bench" "$@"
