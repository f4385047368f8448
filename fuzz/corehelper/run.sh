#!/bin/bash
# Builds the core text parser fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of the seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-corehelper}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
qjs="$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1)"
[ -n "$qjs" ] || { echo "configure a build first (it unpacks QuickJS)"; exit 1; }
clang -c -O1 -g -w -D_GNU_SOURCE -fsanitize=fuzzer-no-link,address,undefined -Isrc -isystem "$qjs" \
    src/core/helper/RegExpEngine.c -o "$out/RegExpEngine.o"
clang -c -O1 -g -w -D_GNU_SOURCE -fsanitize=fuzzer-no-link,address,undefined "$qjs/libunicode.c" -o "$out/libunicode.o"
clang -c -O1 -g -w -D_GNU_SOURCE -fsanitize=fuzzer-no-link,address,undefined "$qjs/cutils.c" -o "$out/cutils.o"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Isrc/platform -Iinclude -isystem "$qjs" fuzz/corehelper/corehelper_fuzz.cpp \
    src/core/helper/{Uri,RegExp,ReferrenceObject,Log,ThreadData,TaskQueue,TimeMgr,Profiler}.cpp \
    src/core/html/window/H5Window.cpp src/common/private/{Memory,Base64,UString,BxUtil,TextHelper}.cpp \
    src/platform/bx/*.cpp "$out"/{RegExpEngine,libunicode,cutils}.o \
    -o "$out/corehelper_fuzz" -pthread -ldl 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
cp -n fuzz/corehelper/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/corehelper_fuzz" -max_total_time="$secs" -max_len=512 "$out/corpus"
