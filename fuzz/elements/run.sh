#!/bin/bash
# Builds the image and Lottie elements' fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the
# engine's libraries carry the coverage instrumentation too) and runs it on a copy of its seeds.
# Usage: fuzz/elements/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-elements}"
secs="${1:-60}"
if [ ! -f "$out/build.ninja" ]; then
    . "$root/fuzz/common/clang_tree.sh"
    clang_tree "$out"
fi
ninja -C "$out" -j"${JOBS:-2}" element_image_fuzzer
[ "$secs" = 0 ] && exit 0
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/elements/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/tests/core/html/element_image_fuzzer" -max_total_time="$secs" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
