#!/bin/bash
# Declaration parsing throughput of H5Style beside css-tree on the same text, in one run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-css}"
mkdir -p "$out"
cd "$root"
g++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude bench/css/CssDeclBench.cpp \
    src/core/html/{H5CssText,H5CssLength,H5CssValues,WebColor,H5Style,H5StyleShorthands,H5NameConstants}.cpp \
    src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,TimeMgr,Profiler}.cpp \
    src/core/html/H5Window.cpp src/common/private/{Memory,TextHelper,BxUtil}.cpp src/platform/bx/*.cpp \
    -o "$out/css_decl_bench" -pthread -ldl
python3 bench/css/gen_corpus.py "$out"
[ -d "$here/node_modules/css-tree" ] || (cd "$here" && npm install --no-audit --no-fund --silent)
"$out/css_decl_bench" "$out/sheet_decls.txt" "$out/inline_styles.txt"
node "$here/csstree_bench.js" "$out/sheet_decls.txt" "$out/inline_styles.txt"
