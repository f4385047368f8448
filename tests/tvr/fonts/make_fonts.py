#!/usr/bin/env python3
"""Writes small fonts with odd naming tables into the folder given as the only argument (needs fontTools)."""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._n_a_m_e import NameRecord


def box(pen):
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((500, 500))
    pen.lineTo((500, 0))
    pen.closePath()


def name(platform, encoding, language, name_id, text):
    record = NameRecord()
    record.platformID, record.platEncID, record.langID, record.nameID = platform, encoding, language, name_id
    record.string = text.encode("utf_16_be") if encoding == 1 else text.encode("latin-1")
    return record


def build(records, cff=False, weight=400, italic=False):
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    if cff:
        glyphs = {}
        for glyph in (".notdef", "A"):
            pen = T2CharStringPen(500, None)
            box(pen)
            glyphs[glyph] = pen.getCharString()
        fb.setupCFF("Odd", {"FullName": "Odd"}, glyphs, {})
    else:
        pen = TTGlyphPen(None)
        box(pen)
        fb.setupGlyf({".notdef": pen.glyph(), "A": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({})
    fb.font["name"].names = records
    # The weight and slant tables agree with the names, as in a published font.
    fb.setupOS2(usWeightClass=weight, fsSelection=0x01 if italic else (0x40 if weight == 400 else 0))
    fb.font["head"].macStyle = (0x02 if italic else 0) | (0x01 if weight >= 700 else 0)
    fb.setupPost()
    return fb.font


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fonts = {
        # Windows Unicode names only.
        "win-bold-italic.ttf": build([name(3, 1, 1033, 1, "Helvetica Neue"), name(3, 1, 1033, 2, "Bold Italic")],
                                     weight=700, italic=True),
        # Macintosh Roman only, then Macintosh UTF-16: two faces for one index.
        "mac.ttf": build([name(1, 0, 0, 1, "Mac Roman"), name(1, 0, 0, 2, "Light Oblique"),
                          name(1, 1, 0, 1, "Mac Wide"), name(1, 1, 0, 2, "Italic")], weight=300, italic=True),
        # Windows and Macintosh names: only the Windows reading counts.
        "both.ttf": build([name(1, 0, 0, 1, "Mac Side"), name(1, 0, 0, 2, "Bold"),
                           name(3, 1, 1033, 1, "Win Side"), name(3, 1, 1033, 2, "Semibold Italic")],
                          weight=600, italic=True),
        # CJK family in UTF-16.
        "cjk.ttf": build([name(3, 1, 1033, 1, "\u6587\u6cc9\u9a7f"), name(3, 1, 1033, 2, "Regular")]),
        # CFF outlines.
        "cff.otf": build([name(3, 1, 1033, 1, "Otf Face"), name(3, 1, 1033, 2, " Medium  Italic")], cff=True,
                         weight=500, italic=True),
    }
    for file_name, font in fonts.items():
        font.save(os.path.join(out, file_name))
    collection = TTCollection()
    for sub, weight, italic in (("Regular", 400, False), ("Bold", 700, False), ("Italic", 400, True)):
        collection.fonts.append(build([name(3, 1, 1033, 1, "Coll"), name(3, 1, 1033, 2, sub)], weight=weight,
                                      italic=italic))
    collection.save(os.path.join(out, "three.ttc"))


if __name__ == "__main__":
    main()
