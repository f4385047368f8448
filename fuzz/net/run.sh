#!/bin/bash
# Builds the WebSocket reader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of the seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-net}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -Isrc/platform fuzz/net/ws_frame_fuzz.cpp src/platform/vtovri/WsProtocol.cpp \
    -o "$out/ws_frame_fuzz" -lcrypto 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
cp -n fuzz/net/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/ws_frame_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=3 -fork=2 -ignore_crashes=1 "$out/corpus"
