#!/bin/bash
# Builds the compiled-page reader fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds, each input limited to 10 s.
# Usage: fuzz/page/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-page}"
secs="${1:-60}"
. "$root/fuzz/common/clang_tree.sh"
clang_tree "$out"
ninja -C "$out" -j3 page_reader_fuzzer
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/page/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/tests/core/html/page_reader_fuzzer" -max_total_time="$secs" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
