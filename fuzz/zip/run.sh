#!/bin/bash
# Builds the zip unpacking fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds.
#   fuzz/zip/run.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-zip}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
qjs="$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1)"
[ -n "$qjs" ] || { echo "configure a build first (it unpacks QuickJS)"; exit 1; }
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -Isrc -Isrc/platform -Iinclude -isystem "$qjs" fuzz/zip/zip_fuzz.cpp fuzz/zip/zip_fuzz_stubs.cpp \
    src/core/helper/{ZipBundle,PathGuard,DataStream,ReferrenceObject,Log,ThreadData,TaskQueue,TimeMgr,Uri,Profiler,MD5}.cpp \
    src/core/net/{CacheMgr,KeyValueText,Md5List}.cpp \
    src/common/private/{Memory,UString,BxUtil,TextHelper}.cpp src/platform/bx/*.cpp \
    -o "$out/zip_fuzz" -pthread -ldl -lzip 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
cp -n fuzz/zip/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/zip_fuzz" -max_total_time="$secs" -max_len=65536 -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
