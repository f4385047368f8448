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
# The sheet parser reports to the document, which brings the element base and the script runtime.
builtin="$(ls -d build/*/src/core/script/builtin 2>/dev/null | head -1 || true)"
[ -n "$builtin" ] && [ -f "$builtin/prelude.cpp" ] || { echo "no built-in scripts found: build tw_core_script first"; exit 1; }
mkdir -p "$out/obj"
rm -f "$out"/obj/qjs_*.o
for c in src/scriptengine/quickjs/QuickJSEngine.c "$qjs"/{libregexp,libunicode,cutils,dtoa,quickjs-libc}.c; do
    gcc -O2 -D_GNU_SOURCE -DTW_QJS_ENGINE=1 -DCONFIG_VERSION=\"$(basename "$qjs" | sed 's/quickjs-//')\" -fwrapv -w \
        -I"$qjs" -Isrc -c "$c" -o "$out/obj/qjs_$(basename "$c" .c).o"
done
gcc -O2 -D_GNU_SOURCE -I"$qjs" -Isrc -c src/core/helper/RegExpEngine.c -o "$out/obj/regexp_engine.o"
g++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude -I"$qjs" bench/css/CssDeclBench.cpp \
    src/core/html/css/{H5CssText,H5CssLength,H5CssValues,WebColor,H5Style,H5StyleShorthands,H5CssReadable,H5NameConstants}.cpp \
    src/core/html/style/{H5StyleSheet,H5CssSelector,H5MediaQuery}.cpp src/core/html/css/{H5CssAnamationClipSelector,H5CssAnimationValues}.cpp \
    src/core/html/dom/{H5Document,H5Element,IMutationObserverMgr}.cpp src/core/html/events/{EventTarget,ElementEvent}.cpp src/core/html/style/H5CssLayout.cpp \
    src/platform/yoga/*.cpp src/core/script/*/*.cpp src/scriptengine/*.cpp "$builtin"/*.cpp \
    src/core/helper/{DataStream,DataStreamMgr,AssetLoader,LocalFileLoader,FbsUtil}.cpp src/platform/bundle/*.cpp \
    src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler,Uri,RegExp}.cpp \
    src/core/helper/UnicodeLetters.cpp src/core/html/window/H5WindowRegistry.cpp \
    src/common/private/{Memory,TextHelper,BxUtil,UString}.cpp src/platform/bx/*.cpp \
    "$out"/obj/*.o -o "$out/css_decl_bench" -lcrypto -pthread -ldl
python3 bench/css/gen_corpus.py "$out"
[ -d "$here/node_modules/css-tree" ] || (cd "$here" && npm install --no-audit --no-fund --silent)
"$out/css_decl_bench" "$out/sheet_decls.txt" "$out/inline_styles.txt" "$out/sheet.css"
node "$here/csstree_bench.js" "$out/sheet_decls.txt" "$out/inline_styles.txt" "$out/sheet.css"
