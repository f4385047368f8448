#!/bin/bash
# Builds the media library's fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow over the library;
# FFmpeg itself is the system's uninstrumented build) and runs it on a copy of its seeds (0 seconds: only builds it).
# Fork mode keeps going after a finding; each is left in the tree's folder. Usage: fuzz/tovvideo/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" tovvideo tests/platform/tovvideo/tovvideo_fuzzer 2 \
    "${1:-60}" -max_len=65536 -timeout=10 -rss_limit_mb=2560 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1
