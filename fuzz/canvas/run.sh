#!/bin/bash
# Builds the canvas-operations fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of the seeds, each input limited to 5 s; the engine's libraries carry the coverage instrumentation too.
# Usage: fuzz/canvas/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" canvas tests/core/html/canvas_ops_fuzzer 3 "${1:-60}" \
    -max_len=1024 -timeout=5 -rss_limit_mb=4096
