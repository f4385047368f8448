#!/usr/bin/env python3
"""Writes the seeds of the image and Lottie elements' fuzzer: a first byte (0 picture, 1 Lottie) and the file."""
import json, os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds")
os.makedirs(out, exist_ok=True)


def png(w, h, rgba=(255, 128, 0, 255)):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgba) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def gif(w, h, frames):
    """frames: (palette index, delay in 1/100 s); LZW codes 3 bits wide, a clear code before every two pixels."""
    b = b"GIF89a" + struct.pack("<HH", w, h) + b"\x81\0\0" + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    for index, delay in frames:
        b += b"\x21\xF9\x04\x04" + struct.pack("<H", delay) + b"\0\0"
        b += b"\x2C" + struct.pack("<HHHH", 0, 0, w, h) + b"\0"
        codes = []
        for i in range(w * h):
            if i % 2 == 0:
                codes.append(4)
            codes.append(index)
        codes.append(5)
        bits = nbits = 0
        packed = bytearray()
        for c in codes:
            bits |= c << nbits
            nbits += 3
            while nbits >= 8:
                packed.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            packed.append(bits)
        b += b"\x02"
        for i in range(0, len(packed), 255):
            part = bytes(packed[i:i + 255])
            b += bytes([len(part)]) + part
        b += b"\0"
    return b + b"\x3B"


def static(v):
    return {"a": 0, "k": v}


def animated(a, b, t1):
    return {"a": 1, "k": [{"t": 0, "s": a, "e": b, "i": {"x": [0.5], "y": [0.5]}, "o": {"x": [0.5], "y": [0.5]}},
                          {"t": t1, "s": b}]}


def transform(p=(50, 50)):
    return {"o": static(100), "r": static(0), "p": static([p[0], p[1], 0]), "a": static([0, 0, 0]),
            "s": static([100, 100, 100])}


def shape_layer(shapes, ind=1, ks=None, op=60):
    return {"ddd": 0, "ind": ind, "ty": 4, "nm": "l%d" % ind, "sr": 1, "ks": ks or transform(), "ao": 0,
            "shapes": shapes, "ip": 0, "op": op, "st": 0, "bm": 0}


def doc(layers, w=100, h=100, op=60, fr=30, assets=None):
    return {"v": "5.5.2", "fr": fr, "ip": 0, "op": op, "w": w, "h": h, "nm": "t", "ddd": 0,
            "assets": assets or [], "layers": layers}


tr = {"ty": "tr", "p": static([0, 0]), "a": static([0, 0]), "s": static([100, 100]), "r": static(0), "o": static(100)}
rect = {"ty": "rc", "nm": "r", "d": 1, "s": static([80, 40]), "p": static([0, 0]), "r": static(4)}
ellipse = {"ty": "el", "nm": "e", "d": 1, "s": animated([10, 10], [90, 90], 59), "p": static([0, 0])}
path = {"ty": "sh", "nm": "p", "ks": static({"c": True, "v": [[0, 0], [40, 0], [20, 30]],
                                             "i": [[0, 0], [0, 0], [0, 0]], "o": [[0, 0], [0, 0], [0, 0]]})}
star = {"ty": "sr", "nm": "s", "sy": 1, "d": 1, "pt": static(5), "p": static([0, 0]), "r": static(0),
        "ir": static(10), "is": static(0), "or": static(30), "os": static(0)}
fill = {"ty": "fl", "nm": "fill", "c": static([0, 0, 1, 1]), "o": static(100), "r": 1}
fill_anim = {"ty": "fl", "nm": "fill", "c": animated([1, 0, 0, 1], [0, 1, 0, 1], 59), "o": animated([100], [20], 59),
             "r": 2}
stroke = {"ty": "st", "nm": "stroke", "c": static([0, 0, 0, 1]), "o": static(100), "w": static(3), "lc": 2, "lj": 2,
          "ml": 4, "d": [{"n": "d", "nm": "dash", "v": static(4)}, {"n": "g", "nm": "gap", "v": static(2)}]}
gradient = {"ty": "gf", "nm": "grad", "o": static(100), "r": 1, "t": 1, "s": static([0, 0]), "e": static([50, 0]),
            "g": {"p": 2, "k": static([0, 1, 0, 0, 1, 0, 0, 1])}}
trim = {"ty": "tm", "nm": "trim", "s": static(0), "e": animated([0], [100], 59), "o": static(0), "m": 1}
repeater = {"ty": "rp", "nm": "rep", "c": static(3), "o": static(0), "m": 1,
            "tr": {"ty": "tr", "p": static([10, 0]), "a": static([0, 0]), "s": static([100, 100]), "r": static(10),
                   "so": static(100), "eo": static(50)}}


def group(items):
    return {"ty": "gr", "nm": "g", "it": items + [tr]}


lotties = {
    "rect": doc([shape_layer([group([rect, fill])])]),
    "shapes": doc([shape_layer([group([ellipse, fill_anim]), group([path, stroke]), group([star, gradient])])]),
    "trim_repeat": doc([shape_layer([group([rect, trim, stroke, repeater])])]),
    "moving": doc([shape_layer([group([rect, fill])],
                               ks={"o": animated([100], [0], 59), "r": animated([0], [360], 59),
                                   "p": animated([0, 0, 0], [100, 100, 0], 59), "a": static([0, 0, 0]),
                                   "s": animated([100, 100, 100], [50, 200, 100], 59)})]),
    "mask_matte": doc([dict(shape_layer([group([rect, fill])], ind=1), tt=1),
                       dict(shape_layer([group([ellipse, fill])], ind=2), td=1,
                            masksProperties=[{"inv": False, "mode": "a", "pt": path["ks"], "o": static(100)}])]),
    "precomp": doc([{"ddd": 0, "ind": 1, "ty": 0, "nm": "pc", "refId": "comp", "sr": 1, "ks": transform(), "ao": 0,
                     "w": 100, "h": 100, "ip": 0, "op": 60, "st": 0, "bm": 0, "tm": animated([0], [2], 59)}],
                   assets=[{"id": "comp", "layers": [shape_layer([group([star, fill])])]}]),
    "solid_null": doc([{"ddd": 0, "ind": 1, "ty": 3, "nm": "null", "sr": 1, "ks": transform(), "ao": 0, "ip": 0,
                        "op": 60, "st": 0},
                       {"ddd": 0, "ind": 2, "ty": 1, "nm": "solid", "parent": 1, "sr": 1, "ks": transform(),
                        "ao": 0, "sw": 50, "sh": 50, "sc": "#00ff00", "ip": 0, "op": 60, "st": 0}]),
    "one_frame": doc([shape_layer([group([rect, fill])], op=1)], op=1),
    "wide": doc([shape_layer([group([rect, fill])])], w=4000, h=1),
    "empty": doc([]),
}

for name, d in lotties.items():
    with open(os.path.join(out, "lottie_" + name), "wb") as f:
        f.write(b"\1" + json.dumps(d, separators=(",", ":")).encode())
pictures = {
    "png": png(3, 2),
    "gif_anim": gif(2, 2, [(0, 10), (1, 5), (2, 0)]),
    "gif_still": gif(3, 1, [(3, 0)]),
    "gif_broken": gif(2, 2, [(0, 5), (1, 5)])[:-6],
}
for name, b in pictures.items():
    with open(os.path.join(out, "picture_" + name), "wb") as f:
        f.write(b"\0" + b)
