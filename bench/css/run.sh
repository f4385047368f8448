#!/bin/bash
# Declaration and style-sheet parsing throughput beside css-tree on the same text, in one run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-css}"
mkdir -p "$out"
cd "$root"
qjs="$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1 || true)"
[ -n "$qjs" ] || { echo "no unpacked QuickJS found: configure a build first (cmake -S . -B build/dev)"; exit 1; }
mkdir -p "$out/obj"
for c in libunicode cutils; do gcc -O2 -D_GNU_SOURCE -w -c "$qjs/$c.c" -o "$out/obj/qjs_$c.o"; done
gcc -O2 -D_GNU_SOURCE -I"$qjs" -Isrc -c src/core/helper/RegExpEngine.c -o "$out/obj/regexp_engine.o"
g++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude -I"$qjs" bench/css/CssDeclBench.cpp \
    src/core/html/{H5CssText,H5CssLength,H5CssValues,WebColor,H5Style,H5StyleShorthands,H5NameConstants}.cpp \
    src/core/html/{H5StyleSheet,H5CssSelector,H5MediaQuery,H5CssAnamationClipSelector,H5CssAnimationValues}.cpp \
    src/core/html/{H5Document,H5Element,EventTarget,ElementEvent,H5CssLayout,IMutationObserverMgr}.cpp \
    src/platform/yoga/*.cpp \
    src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler,Uri,RegExp}.cpp \
    src/core/helper/UnicodeLetters.cpp src/core/html/H5Window.cpp \
    src/common/private/{Memory,TextHelper,BxUtil,UString}.cpp src/platform/bx/*.cpp \
    "$out"/obj/*.o -o "$out/css_decl_bench" -pthread -ldl
python3 bench/css/gen_corpus.py "$out"
[ -d "$here/node_modules/css-tree" ] || (cd "$here" && npm install --no-audit --no-fund --silent)
"$out/css_decl_bench" "$out/sheet_decls.txt" "$out/inline_styles.txt" "$out/sheet.css"
node "$here/csstree_bench.js" "$out/sheet_decls.txt" "$out/inline_styles.txt" "$out/sheet.css"
