// The media fuzzer's seeds and findings, replayed under the sanitizer build, each giving its recorded answer.
#include "../../../fuzz/tovvideo/TovVideoFuzzHarness.h"
#include "../../support/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kFuzzDir = TW_TEST_SOURCE_DIR "/../../../fuzz/tovvideo";

TEST(TovVideoFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir / "seeds", kFuzzDir / "answers.txt", "", 10.0, tovvideofuzz::fuzzOne),
              30u);
}

TEST(TovVideoFuzzReplay, DamagedSeedsAreSurvived) {
    // Mutants of every made seed (the fuzzer's findings are replayed as they are): the sanitizers judge memory
    // safety, and a playback sends at most a few messages.
    for (const auto& seed : fuzzreplay::readSeeds(kFuzzDir / "seeds")) {
        if (seed.path.filename().string().rfind("finding-", 0) == 0)
            continue;
        fuzzreplay::mutateAndRun(seed.bytes, 6, 4, seed.bytes.size(), [](const uint8_t* data, size_t size) {
            const size_t answer = tovvideofuzz::fuzzOne(data, size);
            EXPECT_LE(answer % 16, 4u); // at most playing, seeked, playing again and ended (or one error)
        });
    }
}

} // namespace
