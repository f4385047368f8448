#!/bin/bash
# Builds the style-object fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of the seeds, each input limited to 3 s; the engine's libraries carry the coverage instrumentation too.
# Usage: fuzz/style/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" style tests/core/html/style_object_fuzzer 3 "${1:-60}" \
    -max_len=4096 -timeout=3 -rss_limit_mb=4096
