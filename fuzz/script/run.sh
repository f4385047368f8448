#!/bin/bash
# Builds the source-map fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's libraries
# carry the coverage instrumentation too) and runs it on a copy of the seeds. Usage: fuzz/script/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" script tests/core/script/sourcemap_fuzzer 3 "${1:-60}" \
    -max_len=4096
