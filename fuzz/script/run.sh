#!/bin/bash
# Builds the source-map fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's libraries
# carry the coverage instrumentation too) and runs it on a copy of the seeds. Usage: fuzz/script/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-script}"
secs="${1:-60}"
. "$root/fuzz/common/clang_tree.sh"
clang_tree "$out"
ninja -C "$out" -j3 sourcemap_fuzzer
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/script/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/tests/core/script/sourcemap_fuzzer" -max_total_time="$secs" -max_len=4096 "$out/corpus" "$root/fuzz/script/seeds"
