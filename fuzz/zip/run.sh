#!/bin/bash
# Builds the zip unpacking fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of its seeds in fork mode; each finding is left in the tree's folder as crash-*, timeout-* or oom-*.
# Usage: fuzz/zip/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" zip tests/core/helper/zip_fuzzer 3 "${1:-60}" \
    -max_len=65536 -timeout=5 -rss_limit_mb=2048 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
