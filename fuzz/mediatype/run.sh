#!/bin/bash
# Builds canPlayType's MIME type fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of the seeds; a broken invariant of the harness aborts. Usage: fuzz/mediatype/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" mediatype tests/core/html/media_type_fuzzer 3 "${1:-60}" \
    -max_len=512 -timeout=5 -rss_limit_mb=2048
