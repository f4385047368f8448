#!/bin/bash
# Builds the text-helper fuzzer with clang (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a copy of
# its seeds.
#   fuzz/coreruntime/run.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
secs="${1:-60}"
out="${FUZZ_OUT:-$root/build/fuzz-coreruntime}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined \
    -D_GNU_SOURCE -Isrc -Isrc/platform -Iinclude fuzz/coreruntime/text_fuzz.cpp \
    src/common/private/{Memory,TextHelper,BxUtil}.cpp src/platform/bx/*.cpp -o "$out/text_fuzz" -pthread
[ "$secs" = 0 ] && exit 0
cp -n fuzz/coreruntime/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/text_fuzz" -max_total_time="$secs" -max_len=512 "$out/corpus"
