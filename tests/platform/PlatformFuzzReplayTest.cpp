// Replays the platform fuzz seeds, and deterministic mutations of them, under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/FuzzReplay.h"

// The entry point that libFuzzer expects; C linkage is part of its fixed name, so the declaration
// has to carry it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<fuzzreplay::Seed> seeds() {
    return fuzzreplay::readSeeds(std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/platform/seeds");
}

} // namespace

TEST(PlatformFuzzReplay, Seeds) {
    const auto all = seeds();
    // A wrong path or an empty folder would otherwise pass with nothing replayed.
    EXPECT_GE(all.size(), 8u);
    for (const auto& seed : all) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0);
    }
}

TEST(PlatformFuzzReplay, MutatedSeeds) {
    // The fixed seed gives the same mutations on each run, so a crash can be repeated.
    std::mt19937 rng(99);
    for (const auto& seed : seeds()) {
        for (int m = 0; m < 200; ++m) {
            std::vector<uint8_t> d = seed.bytes;
            const int edits = 1 + int(rng() % 4);
            // The size check also protects the modulo below: with one byte left it would divide by
            // zero.
            for (int e = 0; e < edits && d.size() > 1; ++e) {
                const size_t pos = 1 + rng() % (d.size() - 1); // keep the target byte
                switch (rng() % 4) {
                case 0:
                    d[pos] = uint8_t(rng());
                    break;
                case 1:
                    d[pos] ^= 0x80;
                    break;
                case 2:
                    d.insert(d.begin() + long(pos), uint8_t(rng()));
                    break;
                default:
                    // Cuts the input after pos, which is at least 1, so two or more bytes remain.
                    d.resize(pos + 1);
                    break;
                }
            }
            LLVMFuzzerTestOneInput(d.data(), d.size());
        }
    }
}
