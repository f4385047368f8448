#!/bin/bash
# Builds a CSS fuzzer in a clang tree (libFuzzer, ASan, UBSan, float-cast-overflow) and runs it on a copy of its seeds,
# inputs up to 256 KB (4 KB for the animation parsers), each limited to 3 s so that a parse slower than linear is
# reported as a timeout. Fork mode keeps going after a finding; each is left in the tree's folder as crash-*, timeout-*
# or oom-*.
#   fuzz/css/run.sh [css|sheet|animation|animation_run|transform|query] [seconds (60)]
#   fuzz/css/run.sh SECONDS (the css fuzzer)
set -euo pipefail
target="${1:-css}"
secs="${2:-60}"
if [[ "$target" =~ ^[0-9]+$ ]]; then
    secs="$target"
    target=css
fi
case "$target" in
css) program=css_fuzzer seeds=seeds ;;
sheet | animation | animation_run | transform | query) program="css_${target}_fuzzer" seeds="seeds_$target" ;;
*) echo "unknown CSS fuzzer: $target" >&2; exit 1 ;;
esac
maxlen=262144
case "$target" in animation*) maxlen=4096 ;; esac
SEEDS="$seeds" CORPUS="corpus-$program" exec bash "$(dirname "$0")/../common/run_tree_fuzzer.sh" css \
    "tests/core/html/$program" 3 "$secs" -max_len="$maxlen" -timeout=3 -rss_limit_mb=4096 -fork=1 \
    -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
