#!/bin/bash
# Parsing speed of a 1 MB document: the engine's HTML parser (built here with -O2) beside Chromium's DOMParser
# (headless, best of ten parseFromString calls on the same text, in one run).
#   bench/html5/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${BENCH_OUT:-$root/build/bench-html5}"
mkdir -p "$out"
cd "$root"
c++ -std=c++20 -O2 -DNDEBUG -Isrc -Isrc/platform -Iinclude $(pkg-config --cflags gumbo) bench/html5/ParseSpeed.cpp \
    src/core/html/parse/{Html5Parser,MikroxmlParser,HtmlParse,NamedReferences}.cpp \
    src/common/private/{Memory,UString}.cpp src/platform/bx/debug.cpp $(pkg-config --libs gumbo) -pthread \
    -o "$out/parse_speed"
"$out/parse_speed" "$out/doc.html"
python3 - "$out" <<'PY'
import base64, subprocess, sys, os
out = sys.argv[1]
doc = open(os.path.join(out, "doc.html"), "rb").read()
page = """<!DOCTYPE html><script>
const text = new TextDecoder().decode(Uint8Array.from(atob("%s"), c => c.charCodeAt(0)));
let best = 1e9, n = 0;
for (let i = 0; i < 10; ++i) {
  const t0 = performance.now();
  const d = new DOMParser().parseFromString(text, "text/html");
  n = d.getElementsByTagName("*").length;
  best = Math.min(best, performance.now() - t0);
}
document.title = "chromium DOMParser: " + best.toFixed(1) + " ms (" + n + " elements)";
</script>""" % base64.b64encode(doc).decode()
path = os.path.join(out, "peer.html")
open(path, "w").write(page)
r = subprocess.run(["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--virtual-time-budget=60000",
                    "--dump-dom", "file://" + path], capture_output=True, text=True, timeout=300)
import re
m = re.search(r"<title>(.*?)</title>", r.stdout)
print(m.group(1) if m else "chromium: no answer\n" + r.stderr[-500:])
PY
