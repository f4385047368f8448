#!/bin/bash
# Builds the image and Lottie elements' fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the
# engine's libraries carry the coverage instrumentation too) and runs it on a copy of its seeds.
# Usage: fuzz/elements/run.sh [seconds (60)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-elements}"
secs="${1:-60}"
if [ ! -f "$out/build.ninja" ]; then
    # ccache where the machine has it (setup does not install it)
    launcher=()
    ! command -v ccache >/dev/null || launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=ON \
        "${launcher[@]}" \
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fsanitize=float-cast-overflow" \
        -DTW_DEPS_DIR="${TW_DEPS_DIR:-$root/.deps}" > "$out.cmake.log"
fi
ninja -C "$out" -j"${JOBS:-2}" element_image_fuzzer
[ "$secs" = 0 ] && exit 0
mkdir -p "$out/corpus"
cp -n "$root"/fuzz/elements/seeds/* "$out/corpus/" 2>/dev/null || true
# Fork mode keeps going after a finding; each finding is left in $out as crash-*, timeout-* or oom-*.
"$out/tests/core/html/element_image_fuzzer" -max_total_time="$secs" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$out/" "$out/corpus"
