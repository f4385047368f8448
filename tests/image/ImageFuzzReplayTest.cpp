// Replays the image fuzz seeds through one harness (the image kit's or the renderer loader's, chosen at
// build time), checks each seed's decoding answer against fuzz/image/expected.txt, then replays mutants.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/FuzzReplay.h"

#ifdef TW_IMAGE_HARNESS_KIT
#include "bimg/bimg.h"
#else
#include "tvr/tvr_image.h"
#endif

// Seeds from the fuzz folder go through the linked harness entry point and, separately, through
// this binary's own decoding path, whose answer is held against a text table. The macro that picks
// the included decoder also picks the branch in decode(). One test looks up each seed in the
// table, another reads the table alone, and the mutation test uses the harness alone, since a
// mutated seed has no line to compare with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::string kFuzzDir = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/image";

// The defaults matter: a refusal compares equal only when both sizes are 0, which is what a "name
// 0" line yields.
struct Answer {
    bool decoded = false;
    int width = 0;
    int height = 0;
    bool operator==(const Answer& o) const { return decoded == o.decoded && width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return a.decoded ? os << "decoded " << a.width << "x" << a.height : os << "refused";
}

// The first answer of this binary's decoding path (a GIF: its first frame, with the canvas size).
Answer decode(const std::vector<uint8_t>& bytes) {
    Answer answer;
#ifdef TW_IMAGE_HARNESS_KIT
    bimg::ParseContext ctx;
    ctx.data = bytes.data();
    ctx.size = int32_t(bytes.size());
    answer.decoded = bimg::imageParse(ctx);
    // ctx.image is read only after a successful parse; a refusal keeps the zeros.
    if (answer.decoded) {
        answer.width = ctx.isGif ? ctx.width : int(ctx.image->m_width);
        answer.height = ctx.isGif ? ctx.height : int(ctx.image->m_height);
    }
#else
    tvr::ImageDecoder decoder;
    answer.decoded = decoder.decode(bytes.data(), bytes.size());
    answer.width = decoder.width();
    answer.height = decoder.height();
#endif
    return answer;
}

// expected.txt: "name 1 width height" for a seed that decodes, "name 0" for one that is refused.
std::map<std::string, Answer> expectedAnswers() {
    std::map<std::string, Answer> answers;
    std::ifstream in(kFuzzDir + "/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        int decoded = 0;
        Answer a;
        // For "x 0" the two size reads fail at the end of the line and leave a.width and a.height
        // at 0.
        fields >> name >> decoded >> a.width >> a.height;
        a.decoded = decoded != 0;
        answers[name] = a;
    }
    return answers;
}

} // namespace

TEST(ImageFuzzReplay, EverySeedGivesItsAnswer) {
    const auto seeds = fuzzreplay::readSeeds(kFuzzDir + "/seeds");
    const auto expected = expectedAnswers();
    // Without this floor an empty or missing folder would pass, as the loop would have nothing to
    // check.
    ASSERT_GE(seeds.size(), 30u);
    for (const auto& seed : seeds) {
        const std::string name = seed.path.filename().string();
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << name;
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << name << " has no line in expected.txt";
        EXPECT_EQ(decode(seed.bytes), it->second) << name;
    }
}

TEST(ImageFuzzReplay, EveryFormatDecodes) {
    const auto expected = expectedAnswers();
    for (const char* format : {"png", "jpeg", "gif", "bmp", "tga", "psd", "pic", "pnm", "hdr"}) {
        int decoded = 0;
        for (const auto& [name, answer] : expected) {
            // The match is anchored at position 0, so "hostile_png_..." does not count as a png
            // seed.
            decoded += name.rfind(std::string(format) + "_", 0) == 0 && answer.decoded;
        }
        EXPECT_GE(decoded, 1) << format;
    }
}

TEST(ImageFuzzReplay, MutatedSeeds) {
    const auto seeds = fuzzreplay::readSeeds(kFuzzDir + "/seeds");
    uint64_t salt = 1;
    for (const auto& seed : seeds) {
        // These seeds still run unmutated in EverySeedGivesItsAnswer; skipping one uses up no
        // salt.
        if (seed.path.filename().string().rfind("hostile_", 0) == 0) {
            continue;
        }
        fuzzreplay::mutateAndRun(seed.bytes, 60, 3, salt++, [](const uint8_t* data, size_t size) {
            EXPECT_EQ(LLVMFuzzerTestOneInput(data, size), 0);
        });
    }
}
