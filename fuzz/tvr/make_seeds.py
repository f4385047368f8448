#!/usr/bin/env python3
"""Writes the seed fonts of the glyph-stash fuzz harness: a tiny TrueType face (ascent 800,
descent -200, 1000 units per em; 'A' a square, 'B' a triangle, 'C' a composite of both), a
collection holding it, and a few broken variants."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def simple_glyph(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    data = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
    data += struct.pack(">HH", len(points) - 1, 0)
    data += bytes([1] * len(points))
    px = py = 0
    dx = b""
    dy = b""
    for x, y in points:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    return data + dx + dy


def contours_glyph(contours):
    """A simple glyph of several contours; each point is (x, y, on_curve)."""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    data = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        data += struct.pack(">H", end)
    data += struct.pack(">H", 0)
    data += bytes([1 if p[2] else 0 for p in points])
    px = py = 0
    dx = b""
    dy = b""
    for x, y, _ in points:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    return data + dx + dy


def composite_glyph(parts):
    data = struct.pack(">hhhhh", -1, 0, 0, 900, 700)
    for i, (glyph, dx, dy) in enumerate(parts):
        flags = 0x0001 | 0x0002 | (0x0020 if i + 1 < len(parts) else 0)
        data += struct.pack(">HHhh", flags, glyph, dx, dy)
    return data


def pad4(b):
    return b + b"\0" * ((4 - len(b) % 4) % 4)


def font(base=0, glyph_b=None):
    glyphs = [b"", simple_glyph([(100, 0), (100, 700), (500, 700), (500, 0)]),
              glyph_b or simple_glyph([(0, 0), (300, 700), (600, 0)]), composite_glyph([(1, 0, 0), (2, 300, 0)])]
    glyf = b""
    loca = []
    for g in glyphs:
        loca.append(len(glyf))
        glyf += pad4(g)
    loca.append(len(glyf))
    n = len(glyphs)
    head = struct.pack(">IIIIHH", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000) + b"\0" * 16
    head += struct.pack(">hhhhHHhhh", 0, -200, 900, 800, 0, 8, 2, 0, 0)
    hhea = struct.pack(">Ihhh", 0x00010000, 800, -200, 0) + struct.pack(">Hhhh", 900, 0, 0, 900)
    hhea += struct.pack(">hhh", 1, 0, 0) + b"\0" * 8 + struct.pack(">hH", 0, n)
    maxp = struct.pack(">IH", 0x00005000, n)
    hmtx = b"".join(struct.pack(">Hh", 600 if i else 500, 0) for i in range(n))
    loca_b = b"".join(struct.pack(">H", o // 2) for o in loca)
    segs = [(0x41, 0x43, (1 - 0x41) & 0xFFFF), (0xFFFF, 0xFFFF, 1)]
    sc = len(segs)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * sc, 0, 2 * sc, 4, 1, 0)
    sub += b"".join(struct.pack(">H", s[1]) for s in segs) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segs)
    sub += b"".join(struct.pack(">H", s[2]) for s in segs)
    sub += b"\0\0" * sc
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    tables = sorted({"cmap": cmap, "glyf": glyf, "head": head, "hhea": hhea, "hmtx": hmtx, "loca": loca_b,
                     "maxp": maxp}.items())
    out = struct.pack(">IHHHH", 0x00010000, len(tables), 64, 2, len(tables) * 16 - 64)
    offset = 12 + 16 * len(tables)
    body = b""
    for tag, data in tables:
        out += tag.encode() + struct.pack(">III", 0, base + offset + len(body), len(data))
        body += pad4(data)
    return out + body


def main():
    os.makedirs(HERE, exist_ok=True)
    f = font()
    seeds = {
        "tiny.ttf": f,
        "tiny.ttc": struct.pack(">4sIII", b"ttcf", 0x00010000, 1, 16) + font(16),
        "truncated.ttf": f[:120],
        "empty.bin": b"",
        # 'B': a triangle, then a contour of one off-curve point that is the glyph's last point.
        "last-point-starts-contour.ttf": font(glyph_b=contours_glyph(
            [[(0, 0, True), (300, 700, True), (600, 0, True)], [(300, 800, False)]])),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
