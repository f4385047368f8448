#!/usr/bin/env python3
"""Writes the seeds of the text area's editing fuzzer: edit lists with line breaks, well-formed and malformed UTF-8.

Each edit is an op byte (its value modulo 14 picks the edit, as TextAreaEditFuzzHarness.h reads it) and its
payload: a length byte and raw text for insertions, commits, values, placeholders and clipboard texts, argument
bytes for keys, points, positions and widths.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def txt(op, data):
    return bytes([op, len(data)]) + data


KEYS = [8, 13, 37, 38, 39, 40, 46, 65, 67, 86, 88, 35]


def key(code, ctrl=False):
    return bytes([4, KEYS.index(code) | (0x80 if ctrl else 0)])


def width(w):
    return bytes([12, w])


SEEDS = {
    "typed-lines": width(40) + txt(0, b"a") + key(13) + txt(0, b"b") + key(37) + key(37) + key(8) + b"\x0d",
    "wrapped-rows": width(40) + txt(3, b"abcdefghijklmnop\nxy") + bytes([7, 0, 1, 0]) + key(37) + key(38) +
                    key(40) + key(46) + txt(0, b"XYZW") + width(0) + txt(0, b"q"),
    "zero-width": width(0) + txt(0, b"ab\ncd") + key(8) + key(8) + key(13) + key(39) + bytes([5, 20, 40]),
    "multibyte": width(24) + txt(0, "h\u00e9\u4e2d\U0001f600\n\u00e9t\u00e9".encode()) + key(37) + key(8) +
                 key(46) + key(38),
    "malformed": width(40) + txt(0, b"a\xc3(b\xe2\x28\xa1c\n\xf0\x9f\x98") + txt(1, b"\xc0\xaf\xed\xa0\x80\n") +
                 txt(2, b"\xf4\x90\x80\x80\xff\n\xfe") + key(8),
    "selection": width(40) + txt(3, b"first line\nsecond\n\nlast") + bytes([8, 1, 3]) + key(8) +
                 bytes([8, 2, 0]) + txt(0, b"p\nq") + key(65, True) + key(46),
    "clipboard": width(40) + txt(3, b"abc\ndef") + key(65, True) + key(67, True) + bytes([8, 0, 1]) +
                 key(88, True) + txt(10, b"x\ny\nz\n") + key(86, True),
    "points": width(48) + txt(3, b"one\ntwo three four\nfive") + bytes([5, 30, 30]) + bytes([6, 10, 40]) +
              bytes([5, 0, 255]) + key(13) + bytes([6, 255, 0]) + key(8),
    "nul-inside": width(40) + txt(0, b"ab\x00cd\nef") + txt(11, b"p\x00q") + txt(3, b"\x00"),
    "commit-shrinks": width(16) + txt(3, b"a long first line\nand more") + bytes([7, 1, 2, 3]) + txt(2, b"x") +
                      key(39) + key(40) + b"\x0d",
}

os.makedirs(os.path.join(HERE, "seeds"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(data)
