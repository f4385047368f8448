// Replays the differential fast-path seeds of the CPU device and deterministic mutants of them; a difference
// between the fast and the general path aborts.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/mtvr/seeds";
}

} // namespace

TEST(MtvrDiffFuzzReplay, Seeds) {
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    for (const auto& seed : seeds)
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
    EXPECT_GE(seeds.size(), 8u);
}

TEST(MtvrDiffFuzzReplay, MutatedSeeds) {
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    uint64_t n = 1;
    for (const auto& seed : seeds)
        fuzzreplay::mutateAndRun(seed.bytes, 60, 4, n++, LLVMFuzzerTestOneInput);
    EXPECT_FALSE(seeds.empty());
}
