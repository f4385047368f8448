#!/usr/bin/env python3
"""Writes the seeds of the input element's editing fuzzer: edit lists with well-formed and malformed UTF-8.

Each edit is an op byte (its value modulo 12 picks the edit, as InputEditFuzzHarness.h reads it) and its
payload: a length byte and raw text for insertions, commits, values, placeholders and clipboard texts, one
argument byte for keys, presses and caret positions.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def txt(op, data):
    return bytes([op, len(data)]) + data


def key(code, ctrl=False):
    return bytes([4, code | (0x80 if ctrl else 0)])


SEEDS = {
    "typed-ascii": txt(0, b"a") + txt(0, b"b") + txt(0, b"c") + b"\x0b" + key(37) + txt(0, b"xy") + b"\x0b",
    "typed-multibyte": txt(0, "h\u00e9\u4e2d\U0001f600".encode()) + key(37) + key(8) + b"\x0b" + key(46),
    "truncated-sequences": txt(0, b"\xe4\xb8") + txt(0, b"\xf0\x9f\x98") + key(37) + txt(0, b"\xc3") + b"\x0b",
    "bad-continuations": txt(0, b"a\xc3(b\xe2\x28\xa1c") + key(36) + key(39) + key(46) + b"\x0b",
    "overlong-and-surrogates": txt(1, b"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xed\xbf\xbf") + b"\x0b" + key(8),
    "beyond-unicode": txt(2, b"\xf4\x90\x80\x80\xf5\x80\x80\x80\xff\xfe") + b"\x0b" + key(65, True) + key(88, True),
    "clipboard": txt(3, "ab\u00e9cd".encode()) + key(65, True) + key(67, True) + b"\x08" +
                 txt(9, b"\xe2\x82") + b"\x0b",
    "script-indexes": txt(3, "\u00e9\u00e9\u00e9".encode()) + b"\x07\x09" + b"\x0b" + b"\x07\x05" + key(8) +
                      b"\x05\x30" + b"\x06\x40" + b"\x0b",
    "lone-bytes": txt(0, bytes(range(0x80, 0x100, 7))) + b"\x0b" + key(35) + key(8) + key(8),
    "nul-inside": txt(0, b"ab\x00cd") + txt(10, b"p\x00q") + b"\x0b",
}

os.makedirs(os.path.join(HERE, "seeds"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "seeds", name), "wb") as f:
        f.write(data)
