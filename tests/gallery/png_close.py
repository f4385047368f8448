#!/usr/bin/env python3
"""png_close.py MADE REFERENCE: exit 0 when two 8-bit RGBA PNGs of one size are as close as the gallery test asks
(at most 0.2% of the pixels with a channel more than 24 apart, a mean channel difference under 1), else 1."""
import struct
import sys
import zlib


def load(path):
    data = open(path, 'rb').read()
    pos, idat, header = 8, b'', None
    while pos < len(data):
        n, = struct.unpack('>I', data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f'{path}: not a plain 8-bit RGBA PNG')
    raw, stride = zlib.decompress(idat), width * 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = prev[i], (prev[i - 4] if i >= 4 else 0)
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out += line
        prev = line
    return width, height, out


made, reference = load(sys.argv[1]), load(sys.argv[2])
if made[:2] != reference[:2]:
    sys.exit(f'sizes differ: {made[:2]} and {reference[:2]}')
a, b = made[2], reference[2]
total = sum(abs(x - y) for x, y in zip(a, b))
far = sum(1 for i in range(0, len(a), 4) if max(abs(a[i + c] - b[i + c]) for c in range(4)) > 24)
print(f'mean channel difference {total / len(a):.3f}, pixels far apart {far}')
sys.exit(0 if far <= len(a) // 4 // 500 and total / len(a) < 1.0 else 1)
