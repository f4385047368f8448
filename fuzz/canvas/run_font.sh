#!/bin/bash
# Builds the canvas font fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a copy
# of font_seeds, each input limited to 5 s.
# Usage: fuzz/canvas/run_font.sh [seconds (60)]
SEEDS=font_seeds CORPUS=font_corpus exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" canvas \
    tests/core/html/canvas_font_fuzzer 3 "${1:-60}" -max_len=256 -timeout=5
