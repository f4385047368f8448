#!/bin/bash
# Builds the font manager's fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds, each input limited to 10 s.
# Usage: fuzz/fonts/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-fonts}"
secs="${1:-60}"
. "$root/fuzz/common/clang_tree.sh"
clang_tree "$out"
ninja -C "$out" -j3 font_parse_fuzzer
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/fonts/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/tests/tvr/fonts/font_parse_fuzzer" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" "$out/corpus"
