#!/bin/bash
# Builds the rich text element's fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds (0 seconds: only builds it).
# Usage: fuzz/textfield/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" textfield tests/core/html/text_field_fuzzer 2 "${1:-60}" \
    -max_len=4096 -timeout=5 -rss_limit_mb=2048
