// Structure checks of GPOS and CFF tables, made before stb_truetype reads them.
#include "tvr/fst_tables.h"

#include <stdlib.h>

namespace {

uint32_t u8at(const unsigned char* p) {
    return p[0];
}
uint32_t u16at(const unsigned char* p) {
    return ((uint32_t)p[0] << 8) | p[1];
}

// A bounded view of one table; every read says first whether its bytes are inside.
struct Span {
    const unsigned char* data;
    uint64_t length;
    bool has(uint64_t offset, uint64_t size) const { return offset <= length && size <= length - offset; }
    uint32_t u16(uint64_t offset) const { return u16at(data + offset); }
};

// ---- GPOS ----

// Largest coverage index a coverage table can give, -1 when it gives none; false when it leaves the table.
bool coverageMaxIndex(const Span& t, uint64_t cov, int64_t* maxIndex) {
    *maxIndex = -1;
    if (!t.has(cov, 2))
        return false;
    uint32_t format = t.u16(cov);
    if (format == 1) {
        if (!t.has(cov, 4))
            return false;
        uint32_t count = t.u16(cov + 2);
        if (!t.has(cov + 4, 2ull * count))
            return false;
        *maxIndex = (int64_t)count - 1;
    } else if (format == 2) {
        if (!t.has(cov, 4))
            return false;
        uint32_t ranges = t.u16(cov + 2);
        if (!t.has(cov + 4, 6ull * ranges))
            return false;
        for (uint32_t i = 0; i < ranges; i++) {
            uint64_t r = cov + 4 + 6ull * i;
            uint32_t start = t.u16(r), end = t.u16(r + 2), first = t.u16(r + 4);
            if (end >= start && (int64_t)first + (end - start) > *maxIndex)
                *maxIndex = (int64_t)first + (end - start);
        }
    }
    // Other formats are answered "not covered" without further reads.
    return true;
}

bool classDefSound(const Span& t, uint64_t cd) {
    if (!t.has(cd, 2))
        return false;
    uint32_t format = t.u16(cd);
    if (format == 1)
        return t.has(cd, 6) && t.has(cd + 6, 2ull * t.u16(cd + 4));
    if (format == 2)
        return t.has(cd, 4) && t.has(cd + 4, 6ull * t.u16(cd + 2));
    return true; // unknown formats give no class and no further reads
}

// One pair adjustment subtable; *usable when its pairs carry x advances only (what the reader takes).
bool pairSubtableSound(const Span& t, uint64_t st, bool* usable) {
    if (!t.has(st, 4))
        return false;
    uint32_t format = t.u16(st);
    int64_t maxIndex;
    if (!coverageMaxIndex(t, st + t.u16(st + 2), &maxIndex))
        return false;
    if (format != 1 && format != 2)
        return true;
    if (!t.has(st, 8))
        return false;
    if (t.u16(st + 4) != 4 || t.u16(st + 6) != 0)
        return true; // other value formats are skipped by the reader
    if (format == 1) {
        if (!t.has(st, 10))
            return false;
        int64_t pairSets = t.u16(st + 8);
        // The reader takes a pair set offset, and the count at it, for any covered index before it compares
        // the index with the number of pair sets.
        int64_t last = maxIndex > pairSets - 1 ? maxIndex : pairSets - 1;
        if (!t.has(st + 10, 2ull * (uint64_t)(last + 1)))
            return false;
        for (int64_t i = 0; i <= last; i++) {
            uint64_t ps = st + t.u16(st + 10 + 2 * (uint64_t)i);
            if (!t.has(ps, 2))
                return false;
            if (i < pairSets && !t.has(ps + 2, 4ull * t.u16(ps)))
                return false;
        }
        *usable = *usable || pairSets > 0;
        return true;
    }
    if (!t.has(st, 16))
        return false;
    if (!classDefSound(t, st + t.u16(st + 8)) || !classDefSound(t, st + t.u16(st + 10)))
        return false;
    uint64_t class1 = t.u16(st + 12), class2 = t.u16(st + 14);
    if (!t.has(st + 16, 2 * class1 * class2))
        return false;
    *usable = *usable || class1 * class2 > 0;
    return true;
}

// ---- CFF ----

// One INDEX: count, offset size, offsets, data. Offsets start at 1 and never go back.
struct CffIndex {
    uint64_t start = 0, end = 0; // extent of the whole INDEX
    uint32_t count = 0;
    uint32_t offSize = 0;
    uint64_t dataBase = 0; // offsets are relative to dataBase - 1
};

uint32_t readOffset(const unsigned char* p, uint32_t size) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; i++)
        v = (v << 8) | p[i];
    return v;
}

bool readIndex(const Span& t, uint64_t at, CffIndex* idx) {
    idx->start = at;
    if (!t.has(at, 2))
        return false;
    idx->count = t.u16(at);
    if (idx->count == 0) {
        idx->end = at + 2;
        return true;
    }
    if (!t.has(at, 3))
        return false;
    idx->offSize = u8at(t.data + at + 2);
    if (idx->offSize < 1 || idx->offSize > 4)
        return false;
    uint64_t offs = at + 3;
    if (!t.has(offs, (uint64_t)(idx->count + 1) * idx->offSize))
        return false;
    idx->dataBase = offs + (uint64_t)(idx->count + 1) * idx->offSize;
    uint32_t prev = 1;
    for (uint32_t i = 0; i <= idx->count; i++) {
        uint32_t o = readOffset(t.data + offs + (uint64_t)i * idx->offSize, idx->offSize);
        if ((i == 0 && o != 1) || o < prev)
            return false;
        prev = o;
    }
    uint64_t dataLen = prev - 1;
    if (!t.has(idx->dataBase, dataLen))
        return false;
    idx->end = idx->dataBase + dataLen;
    return true;
}

// Extent [begin, end) of entry i of a read INDEX.
void indexEntry(const Span& t, const CffIndex& idx, uint32_t i, uint64_t* begin, uint64_t* end) {
    const unsigned char* offs = t.data + idx.start + 3;
    *begin = idx.dataBase + readOffset(offs + (uint64_t)i * idx.offSize, idx.offSize) - 1;
    *end = idx.dataBase + readOffset(offs + (uint64_t)(i + 1) * idx.offSize, idx.offSize) - 1;
}

// The integer operands of the DICT keys the reader takes; keys are ops, or 0x100 | second byte after 12.
struct DictValues {
    enum { kCharStrings, kPrivate, kSubrs, kCharstringType, kFDArray, kFDSelect, kKeys };
    bool present[kKeys] = {};
    int64_t value[kKeys][2] = {};
    int count[kKeys] = {};
};

int keySlot(int op) {
    switch (op) {
    case 17:
        return DictValues::kCharStrings;
    case 18:
        return DictValues::kPrivate;
    case 19:
        return DictValues::kSubrs;
    case 0x100 | 6:
        return DictValues::kCharstringType;
    case 0x100 | 36:
        return DictValues::kFDArray;
    case 0x100 | 37:
        return DictValues::kFDSelect;
    default:
        return -1;
    }
}

// Walks a DICT: every operand well formed and inside, every operator known in form; the keys the
// reader takes must have integer operands. The reader takes the first occurrence of a key.
bool readDict(const Span& t, uint64_t begin, uint64_t end, DictValues* out) {
    uint64_t p = begin;
    int64_t ints[48];
    bool allInts = true;
    int n = 0;
    while (p < end) {
        uint32_t b0 = t.data[p];
        if (b0 <= 21) {
            int op = (int)b0;
            p++;
            if (b0 == 12) {
                if (p >= end)
                    return false;
                op = 0x100 | t.data[p++];
            }
            int slot = keySlot(op);
            if (slot >= 0 && !out->present[slot]) {
                if (!allInts || n == 0)
                    return false;
                out->present[slot] = true;
                out->count[slot] = n > 2 ? 2 : n;
                for (int i = 0; i < out->count[slot]; i++)
                    out->value[slot][i] = ints[i];
            }
            n = 0;
            allInts = true;
            continue;
        }
        if (n >= 48)
            return false;
        int64_t v = 0;
        if (b0 == 28) {
            if (end - p < 3)
                return false;
            v = (int16_t)u16at(t.data + p + 1);
            p += 3;
        } else if (b0 == 29) {
            if (end - p < 5)
                return false;
            v = (int32_t)readOffset(t.data + p + 1, 4);
            p += 5;
        } else if (b0 == 30) {
            p++;
            bool done = false;
            while (p < end && !done) {
                uint32_t b = t.data[p++];
                done = (b & 0xF) == 0xF || (b >> 4) == 0xF;
            }
            if (!done)
                return false;
            allInts = false;
        } else if (b0 >= 32 && b0 <= 246) {
            v = (int64_t)b0 - 139;
            p++;
        } else if (b0 >= 247 && b0 <= 254) {
            if (end - p < 2)
                return false;
            uint32_t b1 = t.data[p + 1];
            v = b0 <= 250 ? (int64_t)(b0 - 247) * 256 + b1 + 108 : -(int64_t)(b0 - 251) * 256 - b1 - 108;
            p += 2;
        } else {
            return false; // 22–27, 31 and 255 are reserved
        }
        ints[n++] = v;
    }
    return n == 0; // operands without an operator
}

// A Private DICT named by a Top or Font DICT, and the local Subrs INDEX it names.
bool privateSound(const Span& t, const DictValues& dict) {
    if (!dict.present[DictValues::kPrivate])
        return true;
    if (dict.count[DictValues::kPrivate] < 2)
        return false;
    int64_t size = dict.value[DictValues::kPrivate][0], offset = dict.value[DictValues::kPrivate][1];
    if (size == 0 || offset == 0)
        return true; // the reader takes no Private DICT then
    if (size < 0 || offset < 0 || !t.has((uint64_t)offset, (uint64_t)size))
        return false;
    DictValues priv;
    if (!readDict(t, (uint64_t)offset, (uint64_t)offset + (uint64_t)size, &priv))
        return false;
    if (!priv.present[DictValues::kSubrs] || priv.value[DictValues::kSubrs][0] == 0)
        return true;
    int64_t subrs = offset + priv.value[DictValues::kSubrs][0];
    if (priv.value[DictValues::kSubrs][0] < 0 || subrs >= (int64_t)t.length)
        return false;
    CffIndex idx;
    return readIndex(t, (uint64_t)subrs, &idx);
}

bool fdSelectSound(const Span& t, uint64_t at, int numGlyphs, uint32_t fdCount) {
    if (!t.has(at, 1))
        return false;
    uint32_t format = t.data[at];
    if (format == 0) {
        if (!t.has(at + 1, (uint64_t)numGlyphs))
            return false;
        for (int g = 0; g < numGlyphs; g++)
            if (t.data[at + 1 + g] >= fdCount)
                return false;
        return true;
    }
    if (format != 3 || !t.has(at, 3))
        return false;
    uint32_t ranges = t.u16(at + 1);
    if (ranges == 0 || !t.has(at + 3, 3ull * ranges + 2))
        return false;
    uint32_t prev = 0;
    for (uint32_t i = 0; i < ranges; i++) {
        uint64_t r = at + 3 + 3ull * i;
        uint32_t first = t.u16(r);
        if ((i == 0 && first != 0) || (i > 0 && first <= prev) || t.data[r + 2] >= fdCount)
            return false;
        prev = first;
    }
    uint32_t sentinel = t.u16(at + 3 + 3ull * ranges);
    return sentinel > prev && sentinel >= (uint32_t)numGlyphs;
}

} // namespace

int fst__checkGpos(const unsigned char* table, uint32_t length) {
    Span t{table, length};
    if (table == nullptr || !t.has(0, 10))
        return FST_GPOS_INVALID;
    if (t.u16(0) != 1 || t.u16(2) != 0)
        return FST_GPOS_INVALID; // the reader takes version 1.0 only
    uint64_t list = t.u16(8);
    if (!t.has(list, 2))
        return FST_GPOS_INVALID;
    uint32_t lookups = t.u16(list);
    if (!t.has(list + 2, 2ull * lookups))
        return FST_GPOS_INVALID;
    bool usable = false;
    for (uint32_t i = 0; i < lookups; i++) {
        uint64_t lookup = list + t.u16(list + 2 + 2ull * i);
        if (!t.has(lookup, 6))
            return FST_GPOS_INVALID;
        if (t.u16(lookup) != 2)
            continue; // only pair adjustments are read past the lookup's head
        uint32_t subtables = t.u16(lookup + 4);
        if (!t.has(lookup + 6, 2ull * subtables))
            return FST_GPOS_INVALID;
        for (uint32_t s = 0; s < subtables; s++)
            if (!pairSubtableSound(t, lookup + t.u16(lookup + 6 + 2ull * s), &usable))
                return FST_GPOS_INVALID;
    }
    return usable ? FST_GPOS_PAIRS : FST_GPOS_NO_PAIRS;
}

int fst__checkCff(const unsigned char* table, uint32_t length, int numGlyphs) {
    Span t{table, length};
    if (table == nullptr || numGlyphs <= 0 || !t.has(0, 4))
        return 0;
    uint32_t hdrSize = t.data[2];
    if (t.data[0] != 1 || hdrSize < 4)
        return 0;
    CffIndex names, tops, strings, gsubrs;
    if (!readIndex(t, hdrSize, &names) || !readIndex(t, names.end, &tops) || !readIndex(t, tops.end, &strings) ||
        !readIndex(t, strings.end, &gsubrs))
        return 0;
    if (tops.count == 0)
        return 0;
    uint64_t b, e;
    indexEntry(t, tops, 0, &b, &e);
    DictValues top;
    if (!readDict(t, b, e, &top))
        return 0;
    if (top.present[DictValues::kCharstringType] && top.value[DictValues::kCharstringType][0] != 2)
        return 0;
    int64_t cs = top.present[DictValues::kCharStrings] ? top.value[DictValues::kCharStrings][0] : 0;
    if (cs <= 0 || cs >= (int64_t)length)
        return 0;
    CffIndex charStrings;
    if (!readIndex(t, (uint64_t)cs, &charStrings) || charStrings.count < (uint32_t)numGlyphs)
        return 0;
    if (!privateSound(t, top))
        return 0;
    int64_t fdArray = top.present[DictValues::kFDArray] ? top.value[DictValues::kFDArray][0] : 0;
    if (fdArray != 0) {
        int64_t fdSelect = top.present[DictValues::kFDSelect] ? top.value[DictValues::kFDSelect][0] : 0;
        if (fdArray < 0 || fdArray >= (int64_t)length || fdSelect <= 0 || fdSelect >= (int64_t)length)
            return 0;
        CffIndex fds;
        if (!readIndex(t, (uint64_t)fdArray, &fds) || fds.count == 0)
            return 0;
        for (uint32_t i = 0; i < fds.count; i++) {
            DictValues fd;
            indexEntry(t, fds, i, &b, &e);
            if (!readDict(t, b, e, &fd) || !privateSound(t, fd))
                return 0;
        }
        if (!fdSelectSound(t, (uint64_t)fdSelect, numGlyphs, fds.count))
            return 0;
    }
    return 1;
}
