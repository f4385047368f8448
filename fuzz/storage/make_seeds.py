#!/usr/bin/env python3
# Writes the loader fuzzer's starting seeds into fuzz/storage/seeds: small stores as the store writes them.
# Input layout: flags (bit 0: fix the meta record to match the data, bit 1: multi-process), meta length, meta
# bytes, data file bytes.
import os, struct, zlib

def varint(v):
    out = b""
    while v >= 0x80:
        out += bytes([(v & 0x7F) | 0x80])
        v >>= 7
    return out + bytes([v])

def record(key, value=None):
    k = key.encode()
    if value is None:
        return varint(len(k)) + k + b"\0"  # removal
    field = varint(len(value)) + value.encode()
    return varint(len(k)) + k + varint(len(field)) + field

def store(records, last=None):
    region = b"\xff\xff\xff\x07" + b"".join(records)
    last = len(region) if last is None else last
    meta = struct.pack("<III16sIII", zlib.crc32(region), 3, 2, b"\0" * 16, len(region), last,
                       zlib.crc32(region[:last]))
    data = struct.pack("<I", len(region)) + region
    return meta, data

def seed(name, flags, meta, data):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(here, exist_ok=True)
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([flags, len(meta)]) + meta + data)

recs = [record("k%d" % i, "v" * (i % 7)) for i in range(12)] + [record("k3"), record("k5", "again"), b"\0"]
meta, data = store(recs)
seed("store", 0, meta, data)
seed("store_mp", 2, meta, data)
meta, data = store(recs, last=4 + len(b"".join(recs[:6])))
seed("tail_after_rewrite", 0, meta, data[:-3])  # a cut tail: the last rewrite's state is the fallback
seed("torn_record", 1, meta, data + varint(4) + b"torn")  # checksummed, a key without its field
seed("long_varints", 1, meta, data[:8] + b"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01" + data[8:])
