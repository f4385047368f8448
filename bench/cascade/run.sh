#!/bin/bash
# The cascade benchmark (Release) beside headless Chromium on the same page, each in its own process, interleaved:
# applyStyleSheet on 2,000 elements 12 levels deep with a 1,000-rule sheet (alone and with the computed-style
# passes), one hover change over a 200-element subtree per frame, and Chromium's style recalculation of the page and
# of the same change (a class toggled on the same element) timed with performance.now() around a forced recalc.
# Usage: bench/cascade/run.sh [release build dir (build/rel)] [rounds (5)]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rel="${1:-build/rel}"
rounds="${2:-5}"
cd "$root"
bin=$(bench/common/engine-bench.sh cascade_bench "$rel")
out="$rel/bench-cascade"
mkdir -p "$out"
"$bin" --emit-page="$out/page.html"
chromium=$(command -v chromium || command -v chromium-browser || true)
for r in $(seq "$rounds"); do
    "$bin" --benchmark_min_warmup_time=0.2 --benchmark_format=console 2>/dev/null | grep -E "^BM_"
    if [ -n "$chromium" ]; then
        d=$(mktemp -d)
        HOME="$d" "$chromium" --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$d/p" \
            --dump-dom "file://$root/$out/page.html" 2>/dev/null | grep -E "^chromium_|<pre" | sed -e 's/.*<pre id="o">//' -e 's/<\/pre>.*//'
        rm -rf "$d"
    else
        echo "chromium not installed: no peer figures"
    fi
done
