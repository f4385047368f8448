#!/bin/sh
# The page pipeline beside headless Chromium (Release): list, card grid, card grid with wrapping descriptions
# (cardtext: cards that share their row; cardfixed: cards of a fixed width) and deep chains at 1,000 and 10,000
# elements (load to the first frame, relayout after a root padding change, restyle, relayout after a root width change
# from 780 to 700 px through the style object and again through the style attribute, memory), an appended chain of
# 2,000 and 10,000 levels (and of 10,000 with a font size on each level), 20,000 class names added, 200,000 elements
# set as inner HTML, a table of 2,000 rows built by createElement (table-2k) and as inner HTML (table-html-10k),
# 50,000 detached elements (create-50k); on a list of 2,000 rows under 500 descendant rules, one row's height
# (rowheight-50), colour (rowcolor-50) and background colour (rowbg-50) changed 50 times with a layout read each, a class toggled on every row
# (toggle-2k), '.row .c1' matched 20 times (qsa-20) and 10,000 elements appended with a read of a bare name no
# element has after each (globalmiss-10k); 10,000 elements made, named and appended without (create-10k)
# and with a text child (create-text-10k), 10,000 divs with a span as inner HTML (innerhtml-span-10k), 20,000 elements appended to a fragment and it to the page (append-wide-20k), 100,000 empty elements as inner HTML (innerhtml-wide-100k), 20,000 children cleared by textContent (clear-wide-20k) and the same under a mutation observer (innerhtml-observed-10k); a table's 5,000 rows as JSON (323 KB) read 5 times (json-parse-5k) and written 5 times (json-stringify-5k); an article of 10,000 paragraphs in standards mode (article-10k: its load, one paragraph's text changed, restyle and width changes); and the frames of the 10,000-element list with one running animation (anim-10k, engine only).
# Rounds interleave engine and Chromium, each measurement in its own process; medians and ratios (engine / Chromium)
# at the end.
# Usage: bench/page/run.sh [--rounds N] [--only name,name] [--no-chromium]   (BENCH_BUILD: the Release build folder)
set -e
bin=$("$(dirname "$0")/../common/engine-bench.sh" pipeline_bench)
exec "$bin" "$@"
