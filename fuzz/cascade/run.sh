#!/bin/bash
# Builds the cascade fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of the seeds, each input limited to 3 s; the engine's libraries carry the coverage instrumentation too.
# Usage: fuzz/cascade/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-cascade}"
secs="${1:-60}"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DTW_DEPS_DIR="${TW_DEPS_DIR:-$root/.deps}" > "$out.cmake.log"
ninja -C "$out" -j"${JOBS:-2}" cascade_fuzzer
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/cascade/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/tests/core/html/cascade_fuzzer" -max_total_time="$secs" -max_len=4096 -timeout=3 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" "$out/corpus"
