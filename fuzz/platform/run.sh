#!/bin/bash
# Builds the platform parser fuzzer with clang (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a copy
# of the seeds.
# The patched stb headers come from a configured build (STB_DIR, default build/asan/_deps/stb).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-platform}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined \
    -D_GNU_SOURCE -Isrc/platform -isystem "${STB_DIR:-$root/build/asan/_deps/stb}" -isystem /usr/include/stb \
    fuzz/platform/platform_fuzz.cpp \
    src/platform/bimg/bimg.cpp src/platform/bx/{allocator,string,url}.cpp \
    -o "$out/platform_fuzz" -pthread 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/platform/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/platform_fuzz" -max_total_time="$secs" -max_len=4096 -artifact_prefix="$out/" "$out/corpus"
