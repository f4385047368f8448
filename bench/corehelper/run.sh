#!/bin/bash
# Builds the core-helper benchmark (optimised, no sanitizers) and runs it; extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-corehelper}"
mkdir -p "$out"
cd "$root"
g++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude bench/corehelper/corehelper_bench.cpp \
    src/core/helper/{MD5,Uri,ReferrenceObject,Log,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler}.cpp \
    src/core/html/H5WindowRegistry.cpp src/common/private/{Memory,Base64,BxUtil,TextHelper}.cpp src/platform/bx/*.cpp \
    -o "$out/corehelper_bench" -lbenchmark -lcrypto -pthread -ldl
"$out/corehelper_bench" "$@"
