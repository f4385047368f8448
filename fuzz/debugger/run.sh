#!/bin/bash
# Builds the debugger wire fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow; the engine's
# libraries carry the coverage instrumentation too) and runs it on a copy of the seeds.
# Usage: fuzz/debugger/run.sh [seconds (60)]
exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" debugger tests/scriptengine/debugger_wire_fuzzer 4 \
    "${1:-60}" -max_len=8192 -timeout=20 -rss_limit_mb=2048
