#!/bin/bash
# Builds one of the element fuzzers of tests/core/html in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow)
# and runs it on a copy of the seeds of fuzz/NAME, each input limited to 3 s; the engine's libraries carry the
# coverage instrumentation too. JOBS, when set, overrides the default build jobs.
# Usage: fuzz/common/run_html_fuzzer.sh NAME TARGET DEFAULT_JOBS [seconds (60)]
set -euo pipefail
name="$1"
target="$2"
jobs="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-$name}"
secs="${4:-60}"
. "$root/fuzz/common/clang_tree.sh"
clang_tree "$out"
ninja -C "$out" -j"${JOBS:-$jobs}" "$target"
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/"$name"/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/tests/core/html/$target" -max_total_time="$secs" -max_len=4096 -timeout=3 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" "$out/corpus"
