// Replays the GPOS harness's seeds (and deterministic mutants) and asserts what the structure check says.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"
#include "tvr/fst_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/gpos_seeds";
}

} // namespace

TEST(GposFuzzReplay, SeedsGiveTheirCheck) {
    struct Case {
        const char* file;
        int check;
    };
    static const Case kCases[] = {
        {"dejavu-avto.bin", FST_GPOS_PAIRS},
        {"noto-cjk-punct.bin", FST_GPOS_NO_PAIRS},
    };
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    ASSERT_GE(seeds.size(), sizeof(kCases) / sizeof(kCases[0]));
    for (const auto& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
        for (const Case& c : kCases)
            if (seed.path.filename() == c.file) {
                EXPECT_EQ(fst__checkGpos(seed.bytes.data(), (uint32_t)seed.bytes.size()), c.check) << c.file;
            }
    }
}

TEST(GposFuzzReplay, Mutants) {
    for (const auto& seed : fuzzreplay::readSeeds(seedDir()))
        fuzzreplay::mutateAndRun(seed.bytes, 2000, 3, 7, LLVMFuzzerTestOneInput);
}
