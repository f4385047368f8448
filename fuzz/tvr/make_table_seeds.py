#!/usr/bin/python3
"""Writes the seeds of the GPOS and CFF fuzz harnesses with fontTools: the GPOS tables of subsets of
DejaVu Sans and Noto Sans CJK, and [glyph count][CFF table] inputs from a Noto Sans CJK subset (CID-keyed,
with subroutines) and from a small name-keyed font built here."""
import io
import os
import re
import struct
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def subset_font(path, text, number=0, **flags):
    font = TTFont(path, fontNumber=number)
    options = subset.Options()
    options.layout_features = ["kern", "palt"]
    for k, v in flags.items():
        setattr(options, k, v)
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return TTFont(io.BytesIO(out.getvalue()))


# Seeds carry no outside host name: a web address in parentheses (the notice's vendor address) is blanked at its
# own length (offsets stay).
WEB_ADDRESS = re.compile(rb"\(https?://[^)\s]*\)")


def blank(match):
    n = len(match.group(0)) - 2
    return b"(" + (b"vendor address elided" + b"." * n)[:n] + b")"


def write(folder, name, data):
    data = WEB_ADDRESS.sub(blank, data)
    if b"://" in data:
        raise SystemExit("%s/%s: an address is left in the seed" % (folder, name))
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def cff_input(font):
    return struct.pack(">H", font["maxp"].numGlyphs) + font.getTableData("CFF ")


def name_keyed_font():
    fb = FontBuilder(1000, isTTF=False)
    names = [".notdef", "square", "triangle"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x4E01: "square", 0x4E02: "triangle"})
    charstrings = {}
    for name, points in ((".notdef", []), ("square", [(100, 0), (700, 0), (700, 600), (100, 600)]),
                         ("triangle", [(50, 0), (650, 0), (350, 700)])):
        pen = T2CharStringPen(700, None)
        if points:
            pen.moveTo(points[0])
            for p in points[1:]:
                pen.lineTo(p)
            pen.curveTo((400, 650), (300, 650), points[0])
            pen.closePath()
        charstrings[name] = pen.getCharString()
    fb.setupCFF("Seed", {"FullName": "Seed"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (700, 0) for n in names})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    return TTFont(io.BytesIO(out.getvalue()))


def main():
    dejavu = subset_font(DEJAVU, "AVTo")
    write("gpos_seeds", "dejavu-avto.bin", dejavu.getTableData("GPOS"))
    noto = subset_font(NOTO, "\u4e2d\u6587\u5b57\u3001\u300c\u300d", number=0)
    write("gpos_seeds", "noto-cjk-punct.bin", noto.getTableData("GPOS"))
    write("cff_seeds", "noto-cjk-cid.bin", cff_input(noto))
    write("cff_seeds", "name-keyed.bin", cff_input(name_keyed_font()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
