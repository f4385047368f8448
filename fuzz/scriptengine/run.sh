#!/bin/bash
# Builds the container loader fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of the seeds.
# Usage: fuzz/scriptengine/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" scriptengine tests/scriptengine/container_loader_fuzzer 4 \
    "${1:-60}" -max_len=4096 -timeout=10 -rss_limit_mb=2048
