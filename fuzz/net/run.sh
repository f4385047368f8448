#!/bin/bash
# Builds a network fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds.
# usage: run.sh [seconds] [ws|tcp|header|cache]   ws: the WebSocket readers (default); tcp: the TCP socket's framer;
#   header: the response header line split; cache: the resource cache's index, header-file and MD5-list readers
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-net}"
secs="${1:-60}"
which="${2:-ws}"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
flags=(-std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all)
if [ "$which" = tcp ]; then
    mkdir -p "$out/tcp_corpus"
    clang++ "${flags[@]}" -Isrc fuzz/net/tcp_frame_fuzz.cpp -o "$out/tcp_frame_fuzz" 2> "$out/build.log" ||
        { tail -20 "$out/build.log"; exit 1; }
    [ "$secs" = 0 ] && exit 0
    cp -n fuzz/net/tcp_seeds/* "$out/tcp_corpus/" 2>/dev/null || true
    exec "$out/tcp_frame_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=3 "$out/tcp_corpus"
fi
if [ "$which" = header ]; then
    mkdir -p "$out/header_corpus"
    clang++ "${flags[@]}" -Isrc fuzz/net/http_header_fuzz.cpp -o "$out/http_header_fuzz" 2> "$out/build.log" ||
        { tail -20 "$out/build.log"; exit 1; }
    [ "$secs" = 0 ] && exit 0
    cp -n fuzz/net/header_seeds/* "$out/header_corpus/" 2>/dev/null || true
    exec "$out/http_header_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=3 "$out/header_corpus"
fi
if [ "$which" = cache ]; then
    mkdir -p "$out/cache_corpus"
    clang++ "${flags[@]}" -Isrc -Isrc/platform fuzz/net/cache_index_fuzz.cpp src/core/net/KeyValueText.cpp \
        src/core/net/Md5List.cpp src/core/helper/MD5.cpp src/common/private/Memory.cpp \
        -o "$out/cache_index_fuzz" 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
    [ "$secs" = 0 ] && exit 0
    cp -n fuzz/net/cache_seeds/* "$out/cache_corpus/" 2>/dev/null || true
    exec "$out/cache_index_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=3 -artifact_prefix="$out/" \
        "$out/cache_corpus"
fi
mkdir -p "$out/corpus"
clang++ "${flags[@]}" -Isrc/platform fuzz/net/ws_frame_fuzz.cpp src/platform/vtovri/WsProtocol.cpp \
    -o "$out/ws_frame_fuzz" -lcrypto 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/net/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/ws_frame_fuzz" -max_total_time="$secs" -max_len=4096 -timeout=3 -fork=2 -ignore_crashes=1 "$out/corpus"
