// Replays the GPOS harness's seeds (and deterministic mutants) and asserts what the structure check says.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "../support/FuzzReplay.h"
#include "tvr/fst_tables.h"

// Feeds stored font-table seeds to this fuzz entry point. One test pairs named seeds with the
// result expected from fst__checkGpos; the other runs mutants of each seed and asserts nothing
// itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The path climbs two levels from TW_TEST_SOURCE_DIR, so moving either directory breaks the lookup
// for both tests.
std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/gpos_seeds";
}

} // namespace

TEST(GposFuzzReplay, SeedsGiveTheirCheck) {
    fuzzreplay::replaySeedChecks(seedDir(),
                                 {
                                     {"dejavu-avto.bin", FST_GPOS_PAIRS},
                                     {"noto-cjk-punct.bin", FST_GPOS_NO_PAIRS},
                                 },
                                 LLVMFuzzerTestOneInput, [](const std::vector<uint8_t>& bytes) {
                                     // The length is narrowed to 32 bits, which is exact only for
                                     // seeds under 4 GiB.
                                     return fst__checkGpos(bytes.data(), (uint32_t)bytes.size());
                                 });
}

TEST(GposFuzzReplay, Mutants) {
    for (const auto& seed : fuzzreplay::readSeeds(seedDir()))
        fuzzreplay::mutateAndRun(seed.bytes, 2000, 3, 7, LLVMFuzzerTestOneInput);
}
