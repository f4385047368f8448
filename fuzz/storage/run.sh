#!/bin/bash
# Builds the store loader fuzzer (tests/storage/DorvikLoaderFuzz.cpp) with clang (libFuzzer, ASan, UBSan) and runs
# it on a copy of the seeds: fuzz/storage/run.sh [seconds]. The stores lie in $TMPDIR (default /tmp; /dev/shm
# runs several times faster).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-storage}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined \
    -Isrc -Isrc/platform -Iinclude tests/storage/DorvikLoaderFuzz.cpp src/storage/*.cpp src/common/private/Memory.cpp \
    -o "$out/dorvik_loader_fuzz" -lz -lcrypto -pthread 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/storage/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/dorvik_loader_fuzz" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" "$out/corpus"
