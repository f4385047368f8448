#!/bin/bash
# Builds the JSON reader fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a copy
# of the seeds.
# Usage: fuzz/json/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" json tests/scriptengine/json_parse_fuzzer 4 \
    "${1:-60}" -max_len=4096 -timeout=10 -rss_limit_mb=2048
