#!/bin/bash
# Builds the CSS fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of the seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-css}"
secs="${1:-60}"
mkdir -p "$out/corpus"
srcs=(src/core/html/H5CssText.cpp src/core/html/H5CssLength.cpp src/core/html/H5CssValues.cpp src/core/html/WebColor.cpp
      src/core/html/TextShadow.cpp src/core/html/H5Style.cpp src/core/html/H5StyleShorthands.cpp
      src/core/html/H5NameConstants.cpp src/core/html/H5StyleSheet.cpp src/core/html/CssBorderImage.cpp
      src/core/html/H5BackGround.cpp src/core/html/ImageHandler.cpp src/core/html/H5Window.cpp)
cd "$root"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Isrc/platform -Iinclude fuzz/css/css_fuzz.cpp "${srcs[@]}" \
    src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,TimeMgr,Profiler,Handler}.cpp \
    src/common/private/{Memory,TextHelper,BxUtil}.cpp src/platform/bx/*.cpp \
    -o "$out/css_fuzz" -pthread -ldl 2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
cp -n fuzz/css/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/css_fuzz" -max_total_time="$secs" -max_len=512 "$out/corpus"
