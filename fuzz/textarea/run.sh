#!/bin/bash
# Builds the text area's editing fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds (0 seconds: only builds it).
# Usage: fuzz/textarea/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" textarea tests/core/html/textarea_edit_fuzzer 2 "${1:-60}" \
    -max_len=4096 -timeout=5 -rss_limit_mb=2048
