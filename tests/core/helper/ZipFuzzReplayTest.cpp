// Replays the zip fuzzer's seeds through the same harness and checks their answers.
#include <gtest/gtest.h>

#include "../../../fuzz/zip/ZipFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <string>

// Seeds run through a harness that works under process-wide zip limits, so the limits are saved
// first and restored at the end for later tests.
TEST(ZipFuzzReplay, SeedsGiveTheirAnswers) {
    const tovri::ZipLimits saved = tovri::zipLimits();
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/zip";
    const size_t n = fuzzreplay::replaySeeds(dir + "/seeds", dir + "/answers.txt", "", 5.0,
                                             [](const uint8_t* d, size_t s) { return twfuzz::zipFuzzOne(d, s); });
    EXPECT_GE(n, 16u);
    // A seed folder with fewer than 16 files fails here.
    std::error_code ec;
    // With an error_code, a file system error is not thrown, so the limits are still restored.
    std::filesystem::remove_all(twfuzz::zipScratch(), ec);
    tovri::setZipLimits(saved.maxEntryBytes, saved.maxTotalBytes, saved.maxRatio, saved.maxEntries);
}
