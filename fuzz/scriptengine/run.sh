#!/bin/bash
# Builds the container loader fuzzer with clang (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it
# on a copy of the seeds: fuzz/scriptengine/run.sh [seconds]; the engine's libraries carry the coverage instrumentation.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-scriptengine}"
secs="${1:-60}"
cd "$root"
if [ ! -f "$out/build.ninja" ]; then
    . fuzz/common/clang_tree.sh
    clang_tree "$out"
fi
ninja -C "$out" -j4 container_loader_fuzzer > "$out.build.log"
mkdir -p "$out/corpus"
cp -n fuzz/scriptengine/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/tests/scriptengine/container_loader_fuzzer" -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    "$out/corpus"
