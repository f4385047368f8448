// canPlayType's MIME type fuzz seeds, each giving its recorded answer, and random texts that keep the harness's
// invariants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../fuzz/mediatype/MediaTypeFuzzHarness.h"
#include "../../../support/FuzzReplay.h"

namespace {

const std::filesystem::path kFuzzDir = TW_TEST_SOURCE_DIR "/../../../fuzz/mediatype";

TEST(MediaTypeFuzzReplay, SeedsGiveTheirAnswers) {
    EXPECT_GE(fuzzreplay::replaySeeds(kFuzzDir / "seeds", kFuzzDir / "answers.txt", "", 1.0, mediatypefuzz::fuzzOne),
              16u);
}

TEST(MediaTypeFuzzReplay, RandomTextsKeepTheInvariants) {
    // Pieces of real types joined at random, so that many texts reach the codecs list.
    const char* const kPieces[] = {"video/", "audio/", "mp4",   "webm", "ogg", "mpeg", ";",  " ",   "codecs=", "\"",
                                   ",",      "vp8",    "avc1.", "opus", "x",   "=",    "\t", "WAV", ".40.2"};
    fuzzreplay::Lcg rng{20261224};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int parts = 1 + int(rng.next() % 10);
        for (int p = 0; p < parts; ++p)
            text += kPieces[rng.next() % (sizeof kPieces / sizeof kPieces[0])];
        ASSERT_NE(mediatypefuzz::fuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 3u) << text;
    }
}

} // namespace
