#!/bin/bash
# Builds the XML reader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it on a copy of its seeds, each input
# limited to 3 s; findings are left in the output folder as crash-*, timeout-* or oom-*.
#   fuzz/xml/run.sh [seconds]   (0: build only)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-xml}"
secs="${1:-60}"
mkdir -p "$out/corpus"
cd "$root"
. "$root/fuzz/common/own_flags.sh"
clang++ -std=c++20 -g -O1 "${own_warnings[@]}" -fsanitize=fuzzer,address,undefined,float-cast-overflow \
    -fno-sanitize-recover=all -Isrc $(pkg-config --cflags libxml-2.0) fuzz/xml/xml_parse_fuzz.cpp \
    src/core/html/parse/XmlParse.cpp $(pkg-config --libs libxml-2.0) -o "$out/xml_parse_fuzz" -pthread \
    2> "$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
[ "$secs" = 0 ] && exit 0
cp -n fuzz/xml/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/xml_parse_fuzz" -max_total_time="$secs" -max_len=65536 -timeout=3 -rss_limit_mb=2048 \
    -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
