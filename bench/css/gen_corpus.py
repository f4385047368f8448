#!/usr/bin/env python3
"""Writes the benchmark corpus: a ~200 KB sheet of declaration blocks (one block per line) and 10,000 inline
styles (one per line). Deterministic."""
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."
rng = random.Random(7)
colors = ["red", "#fff", "#336699", "rgba(0, 0, 0, 0.5)", "hsl(120, 50%, 40%)", "transparent", "WhiteSmoke"]
lengths = ["0", "1px", "12px", "1.5em", "50%", "2rem", "10vw", "auto"]
decls = [
    lambda: f"color: {rng.choice(colors)}",
    lambda: f"background: {rng.choice(colors)} url(img/{rng.randint(0, 99)}.png) no-repeat left {rng.choice(lengths)}",
    lambda: f"margin: {' '.join(rng.choice(lengths) for _ in range(rng.randint(1, 4)))}",
    lambda: f"padding: {rng.choice(lengths)} {rng.choice(lengths)}",
    lambda: f"border: {rng.choice(['1px', '2px', 'thin'])} {rng.choice(['solid', 'dashed'])} {rng.choice(colors)}",
    lambda: f"border-radius: {rng.choice(lengths)} {rng.choice(lengths)} / {rng.choice(lengths)}",
    lambda: f"font: {rng.choice(['italic ', ''])}{rng.choice(['bold', '400'])} 14px/1.4 \"Helvetica Neue\", Arial, sans-serif",
    lambda: f"width: {rng.choice(lengths)}",
    lambda: f"height: {rng.choice(lengths)}",
    lambda: f"display: {rng.choice(['flex', 'none'])}",
    lambda: f"transition: opacity {rng.randint(1, 9)/10}s ease-in, transform 1s",
    lambda: f"animation: spin {rng.randint(1, 5)}s linear infinite",
    lambda: f"text-shadow: 1px 1px 2px {rng.choice(colors)}",
    lambda: f"opacity: {rng.randint(0, 10)/10}",
    lambda: "z-index: 10 !important",
]

def block(n):
    return "; ".join(rng.choice(decls)() for _ in range(n)) + ";"

with open(f"{out}/sheet_decls.txt", "w") as f:
    size = 0
    while size < 200 * 1024:
        line = block(rng.randint(3, 10)) + "\n"
        f.write(line)
        size += len(line)
selectors = ["div", ".item", "#main", "ul li", "a:hover", "p > span", ".card .title", "h1 + p", "input[type=text]",
             "nav a.active", "section ~ aside", "li:nth-child(2n+1)", "*"]
with open(f"{out}/sheet.css", "w") as f:
    for i in range(5000):
        sel = rng.choice(selectors) + (f".r{i}" if rng.random() < 0.5 else "")
        if rng.random() < 0.1:
            sel += ", " + rng.choice(selectors)
        f.write(f"{sel} {{ {block(1)} }}\n")
        if i % 500 == 0:
            f.write(f"@media (max-width: {600 + i // 10}px) {{ .m{i} {{ display: none; }} }}\n")
with open(f"{out}/inline_styles.txt", "w") as f:
    for _ in range(10000):
        f.write(block(rng.randint(1, 4)) + "\n")
