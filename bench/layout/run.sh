#!/bin/bash
# Builds the layout benchmark (Release, -O2) and runs it: the layout-style pass and the flexbox kit per frame in a
# 5,000-element page, after one element's width changes and with 100 animated transforms. Needs a configured build
# (the unpacked QuickJS and the built-in scripts of tw_core_script).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-layout}"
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
# Objects are compiled three at a time and kept while newer than their source and every header.
flags=(-std=c++20 -O2 -DNDEBUG -D_GNU_SOURCE -Isrc -Isrc/platform -Iinclude -I"$qjs")
newest="$(ls -t src/core/html/*.h src/core/helper/*.h src/common/private/*.h include/*.h | head -1)"
srcs=(bench/layout/LayoutBench.cpp src/core/html/*.cpp src/platform/yoga/*.cpp src/core/script/*.cpp
      src/scriptengine/*.cpp "$builtin"/*.cpp src/core/helper/{DataStream,DataStreamMgr,AssetLoader,LocalFileLoader,FbsUtil,FbsUtilBuiltinPage}.cpp
      src/platform/bundle/*.cpp src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler,Handler,Uri,RegExp}.cpp
      src/core/helper/UnicodeLetters.cpp src/common/private/{Memory,TextHelper,BxUtil,UString}.cpp src/platform/bx/*.cpp)
objs=()
todo=()
for f in "${srcs[@]}"; do
    o="$out/obj/cxx_$(echo "$f" | tr / _).o"
    objs+=("$o")
    { [ "$o" -nt "$f" ] && [ "$o" -nt "$newest" ]; } || todo+=("$f" "$o")
done
export FLAGS="${flags[*]}"
[ ${#todo[@]} -eq 0 ] || printf '%s %s\n' "${todo[@]}" | xargs -P 3 -L 1 sh -c 'g++ $FLAGS -c "$0" -o "$1"'
g++ "${objs[@]}" "$out"/obj/qjs_*.o "$out/obj/regexp_engine.o" -o "$out/layout_bench" -lbenchmark -lcrypto -pthread -ldl -lm
"$out/layout_bench" --benchmark_min_warmup_time=0.2 --benchmark_repetitions="${REPS:-5}" \
    --benchmark_report_aggregates_only=true "$@"
