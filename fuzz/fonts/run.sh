#!/bin/bash
# Builds the font manager's fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds, each input limited to 10 s.
# Usage: fuzz/fonts/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" fonts tests/tvr/fonts/font_parse_fuzzer 3 "${1:-60}" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048
