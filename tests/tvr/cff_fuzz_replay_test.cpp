// Replays the CFF harness's seeds (and deterministic mutants) and asserts what the structure check says.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"
#include "tvr/fst_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/cff_seeds";
}

int checkSeed(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2)
        return -1;
    return fst__checkCff(bytes.data() + 2, (uint32_t)(bytes.size() - 2), (bytes[0] << 8) | bytes[1]);
}

} // namespace

TEST(CffFuzzReplay, SeedsGiveTheirCheck) {
    struct Case {
        const char* file;
        int check;
    };
    static const Case kCases[] = {
        {"noto-cjk-cid.bin", 1},
        {"name-keyed.bin", 1},
    };
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    ASSERT_GE(seeds.size(), sizeof(kCases) / sizeof(kCases[0]));
    for (const auto& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
        for (const Case& c : kCases)
            if (seed.path.filename() == c.file)
                EXPECT_EQ(checkSeed(seed.bytes), c.check) << c.file;
    }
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
