#!/bin/bash
# Builds the core text parser fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on
# a copy of the seeds.
# Usage: fuzz/corehelper/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" corehelper tests/core/helper/corehelper_fuzzer 3 \
    "${1:-60}" -max_len=512
