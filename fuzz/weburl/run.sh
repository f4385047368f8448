#!/bin/bash
# Builds the web address parser fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of the seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-weburl}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -D_GNU_SOURCE \
    -Isrc -Isrc/platform -Iinclude fuzz/weburl/weburl_fuzz.cpp \
    src/core/helper/{WebUrl,Uri,ReferrenceObject}.cpp src/common/private/{Memory,BxUtil}.cpp \
    src/platform/bx/*.cpp -o "$out/weburl_fuzz" -licuuc -pthread -ldl 2> "$out/build.log" ||
    { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/weburl/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/weburl_fuzz" -max_total_time="$secs" -max_len=512 "$out/corpus"
