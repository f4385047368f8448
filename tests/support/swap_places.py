#!/usr/bin/env python3
"""Moves the places named in a block of commands read on standard input, in one pass.

    swap_places.py FROM TO [FROM TO ...]

Each FROM is a whole path (build/asan, /tmp) matched only where it starts a path and ends at a path boundary; every
match is replaced once, so a TO that itself holds another FROM (a build folder under /tmp) is left as given.
"""
import re
import sys

pairs = sys.argv[1:]
if not pairs or len(pairs) % 2:
    sys.exit("usage: swap_places.py FROM TO [FROM TO ...]")
places = dict(zip(pairs[::2], pairs[1::2]))
pattern = re.compile(r"(?<![\w./-])(" + "|".join(re.escape(p) for p in places) + r")(?![\w.-])")
sys.stdout.write(pattern.sub(lambda m: places[m.group(1)], sys.stdin.read()))
