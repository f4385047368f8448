#!/bin/bash
# Builds the differential fast-path fuzzer of the CPU device in a clang tree (libFuzzer, ASan, UBSan,
# float-cast-overflow) and runs it on a copy of the seeds, each input limited to 10 s.
# Usage: fuzz/mtvr/run.sh [seconds (60)] [libFuzzer options...]
secs="${1:-60}"
shift || true
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" mtvr tests/tvr/mtvr_diff_fuzzer 2 "$secs" \
    -max_len=1024 -timeout=10 -rss_limit_mb=4096 "$@"
