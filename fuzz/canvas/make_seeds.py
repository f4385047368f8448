#!/usr/bin/env python3
# Writes the seeds of the canvas-operations harness: small scripts of context calls (see CanvasOpsFuzzHarness.h
# for the operation bytes; a number byte below 220 is that value less 20).
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
os.makedirs(here, exist_ok=True)


def n(v):
    return bytes([v + 20])


def raw(f):
    return bytes([255]) + struct.pack("<f", f)


PAINT = bytes([29]) + n(1) + n(1) + bytes([0])
seeds = {
    "dashed_lines": bytes([21, 2]) + n(12) + n(6) + bytes([23]) + n(12) + bytes([0, 2]) + n(2) + n(3) + bytes([3]) +
    n(40) + n(30) + bytes([4]) + PAINT + bytes([22]) + n(5) + bytes([12]) + n(4) + n(4) + n(30) + n(20) + PAINT,
    "clips_and_states": bytes([14, 0, 6]) + n(5) + n(5) + n(30) + n(20) + bytes([24, 11]) + n(0) + n(0) + n(48) +
    n(40) + PAINT + bytes([15, 14, 0, 7]) + n(20) + n(20) + n(10) + n(0) + n(25) + bytes([0, 24, 13]) + n(0) + n(0) +
    n(48) + n(40) + PAINT + bytes([15, 15, 11]) + n(1) + n(1) + n(2) + n(2),
    "text_baselines": bytes([27, 20, 0, 25, 0, 28]) + n(5) + n(20) + bytes([25, 2, 28]) + n(5) + n(20) +
    bytes([25, 5, 26, 7, 28]) + n(40) + n(30) + PAINT,
    "tiny_dashes_huge_path": bytes([21, 2]) + raw(1e-30) + raw(1e-30) + bytes([0, 2]) + raw(-3e38) + n(0) + bytes([3]) +
    raw(3e38) + n(0) + bytes([4, 12]) + raw(-1e30) + raw(-1e30) + raw(2e30) + raw(2e30) + PAINT,
    "transforms_and_nan": bytes([20]) + n(16) + n(0) + n(0) + n(16) + raw(float("nan")) + n(0) + bytes([16]) + n(0) +
    n(8) + bytes([21, 1]) + n(4) + bytes([0, 8]) + n(0) + n(0) + n(40) + n(0) + n(10) + bytes([4, 24, 11]) +
    raw(float("inf")) + n(0) + n(4) + n(4) + PAINT,
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
