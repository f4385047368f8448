#!/bin/bash
# Builds the style attribute restyle fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it
# on a copy of the seeds, each input limited to 5 s. A difference between the selective and the whole restyle aborts.
# Usage: fuzz/styleattr/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" styleattr tests/core/html/style_attribute_fuzzer 3 "${1:-60}" \
    -max_len=256 -timeout=5 -rss_limit_mb=4096
