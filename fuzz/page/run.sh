#!/bin/bash
# Builds the compiled-page reader fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of its seeds, each input limited to 10 s.
# Fork mode keeps going after a finding; each finding is left in the tree's folder as crash-*, timeout-* or oom-*.
# Usage: fuzz/page/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" page tests/core/html/page_reader_fuzzer 3 "${1:-60}" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
