#!/bin/bash
# Builds one libFuzzer program of the tests in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of the seeds of fuzz/NAME, leaving findings
# in the tree's folder. SECONDS 0 only builds it; JOBS, when set, overrides the default build jobs; SEEDS (a folder
# of fuzz/NAME, default seeds) and CORPUS (a folder of the tree, default corpus) let a launcher run several programs.
# Usage: fuzz/common/run_tree_fuzzer.sh NAME PROGRAM DEFAULT_JOBS SECONDS [LIBFUZZER_OPTION...]
#   PROGRAM: its path in the tree, e.g. tests/core/html/page_reader_fuzzer
set -euo pipefail
name="$1"
program="$2"
jobs="$3"
secs="$4"
shift 4
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-$name}"
. "$root/fuzz/common/clang_tree.sh"
clang_tree "$out"
ninja -C "$out" -j"${JOBS:-$jobs}" "$(basename "$program")"
[ "$secs" = 0 ] && exit 0
corpus="$out/${CORPUS:-corpus}"
mkdir -p "$corpus"
cp -n "$root"/fuzz/"$name"/"${SEEDS:-seeds}"/* "$corpus/" 2>/dev/null || true
"$out/$program" -max_total_time="$secs" -artifact_prefix="$out/" "$@" "$corpus"
