#!/bin/bash
# Builds the inner-HTML parser fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds, each
# input limited to 3 s so that a parse slower than linear is reported as a timeout.
#   fuzz/html/run.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-html}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -Isrc -Isrc/platform -Iinclude fuzz/html/html_parse_fuzz.cpp src/core/html/parse/{MikroxmlParser,HtmlParse,NamedReferences}.cpp \
    src/common/private/{Memory,UString}.cpp src/platform/bx/debug.cpp -o "$out/html_parse_fuzz" -pthread 2> "$out/build.log" ||
    { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/html/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/html_parse_fuzz" -max_total_time="$secs" -max_len=65536 -timeout=3 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
