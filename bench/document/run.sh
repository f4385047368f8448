#!/bin/bash
# Builds the element-base benchmark (Release, -O2) and runs it: attribute writes and reads, hit tests in a
# 10,000-element tree, one event through 10 listeners on each of 20 levels. Needs a configured build (the
# unpacked QuickJS and the built-in scripts of tw_core_script).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-document}"
cd "$root"
qjs="$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1 || true)"
builtin="$(ls -d build/*/src/core/script/builtin 2>/dev/null | head -1 || true)"
[ -n "$qjs" ] && [ -n "$builtin" ] || { echo "configure and build tw_core_script first (cmake -S . -B build/dev)"; exit 1; }
mkdir -p "$out/obj"
for c in src/scriptengine/quickjs/QuickJSEngine.c "$qjs"/{libregexp,libunicode,cutils,dtoa,quickjs-libc}.c; do
    o="$out/obj/qjs_$(basename "$c" .c).o"
    [ "$o" -nt "$c" ] || gcc -O2 -D_GNU_SOURCE -DTW_QJS_ENGINE=1 -DCONFIG_VERSION=\"$(basename "$qjs" | sed 's/quickjs-//')\" \
        -fwrapv -w -I"$qjs" -Isrc -c "$c" -o "$o"
done
gcc -O2 -D_GNU_SOURCE -I"$qjs" -Isrc -c src/core/helper/RegExpEngine.c -o "$out/obj/regexp_engine.o"
g++ -std=c++20 -O2 -DNDEBUG -D_GNU_SOURCE -Isrc -Isrc/platform -Iinclude -I"$qjs" bench/document/DocumentBench.cpp \
    src/core/html/{H5CssText,H5CssLength,H5CssValues,WebColor,H5Style,H5StyleShorthands,H5NameConstants}.cpp \
    src/core/html/{H5StyleSheet,H5CssSelector,H5MediaQuery,H5CssAnamationClipSelector,H5CssAnimationValues}.cpp \
    src/core/html/{H5CssAnimation,H5Document,H5Element,EventTarget,ElementEvent,H5CssLayout,IMutationObserverMgr}.cpp \
    src/core/html/H5WindowRegistry.cpp src/platform/yoga/*.cpp src/core/script/*.cpp src/scriptengine/*.cpp \
    "$builtin"/*.cpp src/core/helper/{DataStream,DataStreamMgr,AssetLoader,LocalFileLoader,FbsUtil}.cpp src/platform/bundle/*.cpp \
    src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler,Uri,RegExp}.cpp \
    src/core/helper/UnicodeLetters.cpp src/common/private/{Memory,TextHelper,BxUtil,UString}.cpp src/platform/bx/*.cpp \
    "$out"/obj/*.o -o "$out/document_bench" -lbenchmark -lcrypto -pthread -ldl -lm
"$out/document_bench" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" \
    --benchmark_report_aggregates_only=true "$@"
