#!/bin/bash
# Builds the page compiler fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds, each input
# limited to 5 s.
#   fuzz/tfbs/run.sh [seconds]
# Needs a configured build (the unpacked QuickJS sources) in which the tfbs target was built (its generated headers);
# QJS_DIR and GEN_DIR name them when the build is not under build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-tfbs}"
secs="${1:-60}"
mkdir -p "$out/obj" "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
qjs="${QJS_DIR:-$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1 || true)}"
gen="${GEN_DIR:-$(ls -d build/*/tools/generated 2>/dev/null | head -1 || true)}"
[ -n "$qjs" ] && [ -n "$gen" ] || { echo "configure a build and build tfbs first"; exit 1; }
qjs_objs=()
for c in src/scriptengine/quickjs/QuickJSEngine.c "$qjs"/{libregexp,libunicode,cutils,dtoa,quickjs-libc}.c; do
    o="$out/obj/qjs_$(basename "$c" .c).o"
    [ "$o" -nt "$c" ] || clang -g -O1 -fsanitize=fuzzer-no-link,address -D_GNU_SOURCE -DTW_QJS_TOOL=1 \
        -DCONFIG_VERSION=\"$(basename "$qjs" | sed 's/quickjs-//')\" -fwrapv -w -I"$qjs" -Isrc -c "$c" -o "$o" 2>> "$out/build.log"
    qjs_objs+=("$o")
done
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -DTW_QJS_TOOL=1 -Isrc -Isrc/platform -Iinclude $(pkg-config --cflags gumbo) -Itools/tfbs -I"$gen" -isystem "$qjs" fuzz/tfbs/page_fuzz.cpp \
    tools/tfbs/{PageCompiler,PageMode,ModuleGraph,ScriptCompiler}.cpp src/core/html/parse/{Html5Parser,MikroxmlParser,HtmlParse,NamedReferences}.cpp \
    src/common/private/{Memory,UString}.cpp src/platform/bx/debug.cpp "${qjs_objs[@]}" \
    -o "$out/page_fuzz" $(pkg-config --libs gumbo) -lcrypto -pthread -ldl -lm 2>> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/tfbs/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/page_fuzz" -max_total_time="$secs" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
