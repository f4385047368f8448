// Replays the source-map fuzzer's seeds and deterministic mutants under the sanitizers.
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(SourceMapFuzzReplay, SeedsAndMutantsRun) {
    const auto seeds = fuzzreplay::readSeeds(TW_SOURCEMAP_SEEDS);
    ASSERT_GE(seeds.size(), 4u);
    // One generator serves the whole run, so adding or reordering seeds changes the mutants of
    // those that follow.
    fuzzreplay::Lcg rng{7};
    for (const auto& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> m = seed.bytes;
            // Overwrites up to three bytes, as positions may repeat, and keeps the length; the
            // empty check avoids a modulo by zero.
            for (int k = 0; k < 3 && !m.empty(); ++k)
                m[rng.next() % m.size()] = uint8_t(rng.next());
            EXPECT_EQ(LLVMFuzzerTestOneInput(m.data(), m.size()), 0);
        }
    }
}
