// Replays the CFF harness's seeds (and deterministic mutants) and asserts what the structure check says.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"
#include "tvr/fst_tables.h"

#include "tvr/fst.h"
#include "../../fuzz/tvr/FuzzStash.h"

// Feeds the CFF structure check and the charstring interpreter with stored seeds, mutants of them
// and tables built by hand. Harness input is a glyph count in two big-endian bytes followed by the
// table, a layout that checkSeed and the damaged-table test both follow. The interpreter test goes
// further: cffWith assembles a table, cffFuzzBuildFace wraps it into a face, and inkOfGlyph loads
// and draws it to see whether the glyph leaves ink.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<uint8_t> cffFuzzBuildFace(int numGlyphs, const uint8_t* cff, size_t cffSize);

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/cff_seeds";
}

int checkSeed(const std::vector<uint8_t>& bytes) {
    // -1 marks a seed without room for the glyph count, apart from the check's own 0 and 1. Bytes
    // 1, 2 mean 258 glyphs.
    if (bytes.size() < 2)
        return -1;
    return fst__checkCff(bytes.data() + 2, (uint32_t)(bytes.size() - 2), (bytes[0] << 8) | bytes[1]);
}

} // namespace

TEST(CffFuzzReplay, SeedsGiveTheirCheck) {
    fuzzreplay::replaySeedChecks(seedDir(),
                                 {
                                     {"noto-cjk-cid.bin", 1},
                                     {"name-keyed.bin", 1},
                                 },
                                 LLVMFuzzerTestOneInput, checkSeed);
}

TEST(CffFuzzReplay, Mutants) {
    for (const auto& seed : fuzzreplay::readSeeds(seedDir()))
        fuzzreplay::mutateAndRun(seed.bytes, 1500, 3, 11, LLVMFuzzerTestOneInput);
}

TEST(CffCheck, DamagedStructuresAreRefused) {
    // Header; Name INDEX "A"; Top DICT INDEX {CharStrings 21}; empty String and Global Subr INDEXes;
    // CharStrings INDEX with one endchar.
    const std::vector<uint8_t> good = {0x01, 0x00, 0x04, 0x01, 0x00, 0x01, 0x01, 0x01, 0x02,
                                       0x41, 0x00, 0x01, 0x01, 0x01, 0x03, 0xA0, 0x11, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x0E};
    struct Case {
        const char* name;
        int at;
        uint8_t value;
        int numGlyphs;
        int check;
    };
    // Each row overwrites one byte; "sound" writes the value already there, as the control. A
    // one-byte DICT operand is its value plus 139: 0xA0 is 21, where the CharStrings INDEX begins,
    // and 0xF6 is 107, far past the 27-byte table.
    const Case kCases[] = {
        {"sound", 0, 0x01, 1, 1},
        {"major version 2", 0, 0x02, 1, 0},
        {"header size 3", 2, 0x03, 1, 0},
        {"offset size 5", 6, 0x05, 1, 0},
        {"first offset 0", 7, 0x00, 1, 0},
        {"INDEX data past the table", 8, 0x40, 1, 0},
        {"Top DICT INDEX empty", 11, 0x00, 1, 0},
        {"reserved DICT byte", 15, 0x1F, 1, 0},
        {"CharStrings past the table", 15, 0xF6, 1, 0},
        {"DICT operand without operator", 16, 0x8B, 1, 0},
        {"fewer charstrings than glyphs", 0, 0x01, 2, 0},
        {"no glyphs", 0, 0x01, 0, 0},
    };
    for (const Case& k : kCases) {
        // A fresh copy, so damage from one row does not carry into the next.
        std::vector<uint8_t> cff = good;
        cff[k.at] = k.value;
        EXPECT_EQ(fst__checkCff(cff.data(), (uint32_t)cff.size(), k.numGlyphs), k.check) << k.name;
        std::vector<uint8_t> input = {(uint8_t)(k.numGlyphs >> 8), (uint8_t)k.numGlyphs};
        input.insert(input.end(), cff.begin(), cff.end());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0) << k.name;
    }
    // Cut short anywhere, the table is refused.
    for (size_t n = 0; n < good.size(); n++)
        EXPECT_EQ(fst__checkCff(good.data(), (uint32_t)n, 1), 0) << n;
}

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// An INDEX with 4-byte offsets.
Bytes cffIndex(const std::vector<Bytes>& items) {
    // An INDEX starts with its item count, and an empty one is just these two bytes.
    Bytes out = {(uint8_t)(items.size() >> 8), (uint8_t)items.size()};
    if (items.empty())
        return out;
    out.push_back(4);
    // Offsets count from 1 and number one more than the items: items of 1 and 3 bytes give 1, 2,
    // 5.
    uint32_t offset = 1;
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back((uint8_t)(v >> s));
    };
    put(offset);
    for (const Bytes& item : items) {
        offset += (uint32_t)item.size();
        put(offset);
    }
    for (const Bytes& item : items)
        append(out, item);
    return out;
}

// A name-keyed CFF of two glyphs (.notdef and `glyph`) with global subroutines.
Bytes cffWith(const Bytes& glyph, const std::vector<Bytes>& gsubrs) {
    Bytes head = {1, 0, 4, 4};
    append(head, cffIndex({{'T'}}));
    // Top DICT: CharStrings (17) as a 5-byte integer, so that its size is known before the offset.
    const size_t topSize = cffIndex({Bytes(6)}).size();
    const Bytes strings = cffIndex({}), subrs = cffIndex(gsubrs);
    // The terms have to follow the order of the appends below. Without subroutines the sum is 16 +
    // 17 + 2 + 2 = 37, the 17 coming from a dummy DICT of the same 6 bytes.
    uint32_t charStrings = (uint32_t)(head.size() + topSize + strings.size() + subrs.size());
    Bytes dict = {29,
                  (uint8_t)(charStrings >> 24),
                  (uint8_t)(charStrings >> 16),
                  (uint8_t)(charStrings >> 8),
                  (uint8_t)charStrings,
                  17};
    Bytes cff = head;
    append(cff, cffIndex({dict}));
    append(cff, strings);
    append(cff, subrs);
    append(cff, cffIndex({{14}, glyph}));
    return cff;
}

// A Type 2 operand.
void num(Bytes& b, int v) {
    // Small values take one byte, 100 becoming 239; others take 28 and 16 bits in two's
    // complement, so 600 becomes 28, 2, 88. v has to fit 16 bits.
    if (v >= -107 && v <= 107) {
        b.push_back((uint8_t)(v + 139));
    } else {
        b.push_back(28);
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }
}

// Draws U+4E01 (glyph 1) at 40 px; the ink of its bitmap, -1 when the face is refused. seconds: the processor
// time of loading and drawing.
long inkOfGlyph(const Bytes& cff, double* seconds) {
    // The table itself has to pass, so that a blank glyph later can be put down to its charstring.
    EXPECT_EQ(fst__checkCff(cff.data(), (uint32_t)cff.size(), 2), 1);
    Bytes face = cffFuzzBuildFace(2, cff.data(), cff.size());
    FSTcontext* stash = makeFuzzStash(512);
    unsigned char* copy = (unsigned char*)malloc(face.size());
    memcpy(copy, face.data(), face.size());
    // Started after the table is built and copied, so only the stash's work is timed.
    const double start = clocks::threadCpu();
    int font = fstAddFontMem(stash, "cff", copy, (int)face.size(), 1, 0);
    long ink = -1;
    if (font >= 0) {
        fstSetFont(stash, font);
        fstSetSize(stash, 40);
        FSTtextIter iter;
        FSTquad q;
        fstTextIterInit(stash, &iter, 10, 10, "\xe4\xb8\x81", nullptr, FST_GLYPH_BITMAP_REQUIRED);
        // The loop body is empty because stepping the iterator already rasterises the glyph into
        // the atlas.
        while (fstTextIterNext(stash, &iter, &q)) {
        }
        int w = 0, h = 0;
        const unsigned char* atlas = fstGetTextureData(stash, &w, &h);
        ink = 0;
        for (int i = 0; i < w * h; i++)
            ink += atlas[i];
        ink -= 4 * 255; // the white rectangle
    }
    *seconds = clocks::threadCpu() - start;
    fstDeleteInternal(stash);
    return ink;
}

} // namespace

TEST(CffCharstrings, InterpreterLimitsHold) {
    // A square, the reference.
    Bytes square;
    num(square, 100);
    num(square, 100);
    square.push_back(21); // rmoveto
    // Three relative segments, right, up and left; the fourth side is left to the closing of the
    // path.
    for (int v : {600, 0, 0, 600, -600, 0})
        num(square, v);
    square.push_back(5); // rlineto
    square.push_back(14);

    // Subroutines nested nine deep, each calling the next 2,000 times: 2000^9 calls without a bound on the work.
    std::vector<Bytes> nested(10);
    for (int k = 0; k < 9; k++) {
        for (int i = 0; i < 2000; i++) {
            // callgsubr adds a bias of 107 while there are fewer than 1240 subroutines, so number
            // k + 1 is written as k - 106: nested[0] pushes -106 and reaches nested[1].
            num(nested[k], k + 1 - 107);
            nested[k].push_back(29); // callgsubr
        }
        nested[k].push_back(11); // return
    }
    nested[9] = {11};
    Bytes callsNested = square;
    // The endchar comes off so that the call runs after the square is drawn. The expected result
    // is still no ink: a glyph that breaks a limit must not leave its first part behind.
    callsNested.pop_back();
    num(callsNested, 0 - 107);
    callsNested.push_back(29);
    callsNested.push_back(14);

    // 120 stem hints (the format allows 96).
    Bytes manyHints;
    for (int op = 0; op < 5; op++) {
        // 48 operands are 24 pairs, one hint each, so five operators give 120 without overfilling
        // the 48-entry stack.
        for (int i = 0; i < 48; i++)
            num(manyHints, 10);
        manyHints.push_back(1); // hstem
    }
    manyHints.insert(manyHints.end(), square.begin(), square.end());

    // 9,600 line segments: more vertices than the rasteriser's scratch memory holds.
    Bytes manyLines;
    num(manyLines, 100);
    num(manyLines, 100);
    manyLines.push_back(21);
    for (int op = 0; op < 400; op++) {
        // Each pass adds one segment, so 24 per operator over 400 operators; x swings by 1 while y
        // climbs by 1.
        for (int i = 0; i < 24; i++) {
            num(manyLines, (i % 2) ? 1 : -1);
            num(manyLines, 1);
        }
        manyLines.push_back(5);
    }
    manyLines.push_back(14);

    struct Case {
        const char* name;
        Bytes glyph;
        std::vector<Bytes> gsubrs;
        bool inked;
    };
    const Case kCases[] = {
        {"square", square, {}, true},
        {"nested subroutines", callsNested, nested, false},
        {"too many hints", manyHints, {}, false},
        {"vertices beyond the scratch memory", manyLines, {}, false},
    };
    for (const Case& k : kCases) {
        double seconds = 0;
        long ink = inkOfGlyph(cffWith(k.glyph, k.gsubrs), &seconds);
        // The face has to be accepted in each case; a limit costs only the glyph, not the font.
        ASSERT_GE(ink, 0) << k.name;
        // 25,500 is the ink of 100 fully covered pixels, which keeps stray coverage from counting
        // as a drawn glyph.
        EXPECT_EQ(ink > 255 * 100, k.inked) << k.name << " ink " << ink;
        EXPECT_LT(seconds, 2.0) << k.name;
    }
}
