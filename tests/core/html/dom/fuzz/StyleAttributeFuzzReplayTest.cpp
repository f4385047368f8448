// The style attribute restyle harness: its seeds (each a fault found once) and inputs from a fixed generator give
// the same computed values on the selective path as after a whole restyle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../../fuzz/styleattr/StyleAttributeFuzzHarness.h"
#include "../../../../support/FuzzReplay.h"

namespace {

const std::string kSeeds = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/styleattr/seeds";

TEST(StyleAttributeFuzzReplay, SeedsRestyleAsAWholeRestyle) {
    const auto seeds = fuzzreplay::readSeeds(kSeeds);
    EXPECT_GE(seeds.size(), 1u);
    for (const auto& seed : seeds)
        EXPECT_EQ(tovri::fuzz::styleAttributeFuzzOne(seed.bytes.data(), seed.bytes.size()), "")
            << seed.path.filename().string();
}

TEST(StyleAttributeFuzzReplay, RandomInputsRestyleAsAWholeRestyle) {
    fuzzreplay::Lcg rng{20261218};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 400; ++i) {
        bytes.resize(24 + rng.next() % 96);
        for (uint8_t& b : bytes)
            b = uint8_t(rng.next());
        const std::string difference = tovri::fuzz::styleAttributeFuzzOne(bytes.data(), bytes.size());
        ASSERT_EQ(difference, "") << "input " << i;
    }
}

} // namespace
