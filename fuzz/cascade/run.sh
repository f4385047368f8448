#!/bin/bash
# Builds the cascade fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a
# copy of the seeds, each input limited to 3 s; the engine's libraries carry the coverage instrumentation too.
# Usage: fuzz/cascade/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_html_fuzzer.sh" cascade cascade_fuzzer 2 "$@"
