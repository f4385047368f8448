#!/bin/bash
# Builds a CSS fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds, inputs up to 256 KB,
# each limited to 3 s so that a parse slower than linear is reported as a timeout.
#   fuzz/css/run.sh [css|sheet|animation|animation_run|transform] [seconds]
# The sheet fuzzer needs the unpacked QuickJS sources of a configured build (its regular expressions).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
target="${1:-css}"
secs="${2:-60}"
out="${FUZZ_OUT:-$root/build/fuzz-css}/$target"
mkdir -p "$out/corpus"
cd "$root"
qjs="$(ls -d build/*/_deps/quickjs-* 2>/dev/null | head -1 || true)"
[ -n "$qjs" ] || { echo "no unpacked QuickJS found: configure a build first (cmake -S . -B build/dev)"; exit 1; }
# The sheet parser reports to the document, which brings the element base and the script runtime.
builtin="$(ls -d build/*/src/core/script/builtin 2>/dev/null | head -1 || true)"
[ -n "$builtin" ] && [ -f "$builtin/prelude.cpp" ] || { echo "no built-in scripts found: build tw_core_script first"; exit 1; }
srcs=(src/core/html/css/H5CssText.cpp src/core/html/css/H5CssLength.cpp src/core/html/css/H5CssValues.cpp src/core/html/css/WebColor.cpp
      src/core/html/css/TextShadow.cpp src/core/html/css/H5Style.cpp src/core/html/css/H5StyleShorthands.cpp src/core/html/css/H5CssReadable.cpp
      src/core/html/css/H5NameConstants.cpp src/core/html/style/H5StyleSheet.cpp src/core/html/style/CssBorderImage.cpp
      src/core/html/style/H5BackGround.cpp src/core/html/style/ImageHandler.cpp src/core/html/window/H5Window.cpp
      src/core/html/style/H5CssSelector.cpp src/core/html/style/H5MediaQuery.cpp src/core/html/css/H5CssAnamationClipSelector.cpp
      src/core/html/css/H5CssAnimationValues.cpp src/core/html/animation/H5CssAnimation.cpp src/core/html/style/H5CssTransform.cpp
      src/core/html/animation/{H5CssAnimatedElement,H5CssAnimationClip,H5CssTransition,H5CssStyleController,H5CssAnimationComponent}.cpp
      src/core/html/dom/{H5Document,H5Element,IMutationObserverMgr}.cpp src/core/html/events/{EventTarget,ElementEvent}.cpp src/core/html/style/H5CssLayout.cpp
      src/platform/yoga/*.cpp src/core/script/*/*.cpp src/scriptengine/*.cpp "$builtin"/*.cpp src/core/html/window/H5WindowScript.cpp
      src/core/helper/{DataStream,DataStreamMgr,AssetLoader,LocalFileLoader,FbsUtil}.cpp src/platform/bundle/*.cpp
      src/core/helper/{NameString,Log,ReferrenceObject,ThreadData,TaskQueue,AsynQueue,TimeMgr,Profiler,Handler,Uri,RegExp}.cpp
      src/core/helper/UnicodeLetters.cpp src/core/helper/FbsUtilBuiltinPage.cpp src/common/private/StackSegment.cpp
      src/common/private/{Memory,TextHelper,BxUtil,UString}.cpp src/platform/bx/*.cpp)
objs=()
mkdir -p "$out/obj"
header="$(ls -t src/core/html/*/*.h | head -1)" # the newest CSS header: older objects are rebuilt
for f in "${srcs[@]}"; do
    o="$out/obj/$(echo "$f" | tr / _).o"
    { [ "$o" -nt "$f" ] && [ "$o" -nt "$header" ]; } || clang++ -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow \
        -fno-sanitize-recover=all -Isrc -Isrc/platform -Iinclude -I"$qjs" -c "$f" -o "$o" 2>> "$out/build.log"
    objs+=("$o")
done
clang -g -O1 -fsanitize=fuzzer-no-link,address,undefined -I"$qjs" -Isrc -D_GNU_SOURCE \
    -c src/core/helper/RegExpEngine.c -o "$out/obj/regexp_engine.o" 2>> "$out/build.log"
qjs_objs=()
for c in src/scriptengine/quickjs/QuickJSEngine.c "$qjs"/{libregexp,libunicode,cutils,dtoa,quickjs-libc}.c; do
    o="$out/obj/qjs_$(basename "$c" .c).o"
    [ "$o" -nt "$c" ] || clang -g -O1 -fsanitize=fuzzer-no-link,address -D_GNU_SOURCE -DTW_QJS_ENGINE=1 \
        -DCONFIG_VERSION=\"$(basename "$qjs" | sed 's/quickjs-//')\" -fwrapv -w -I"$qjs" -Isrc -c "$c" -o "$o" 2>> "$out/build.log"
    qjs_objs+=("$o")
done
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -Isrc -Isrc/platform -Iinclude -I"$qjs" "fuzz/css/${target}_fuzz.cpp" "${objs[@]}" "$out/obj/regexp_engine.o" \
    "${qjs_objs[@]}" -o "$out/${target}_fuzz" -lcrypto -pthread -ldl -lm 2>> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
seeds="fuzz/css/seeds"
[ "$target" = css ] || seeds="fuzz/css/seeds_$target"
cp -n "$seeds"/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
# The animation parsers take short texts (the rule parser's long inputs come from amplification).
maxlen=262144
case "$target" in animation*) maxlen=4096 ;; esac
"$out/${target}_fuzz" -max_total_time="$secs" -max_len="$maxlen" -timeout=3 -rss_limit_mb=4096 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
