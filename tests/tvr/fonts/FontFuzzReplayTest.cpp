// Replays the font manager's fuzz seeds, and deterministic mutations of built fonts and of an installed one.
#include "FontTestUtil.h"

#include <cstdlib>
#include <filesystem>

#include "../../support/FuzzReplay.h"

// Runs the fuzz entry point as ordinary tests, over seed files on disk, mutations of fonts built
// in memory, and mutations of the start of an installed collection. builtSeeds supplies the built
// fonts and, when TW_WRITE_FONT_SEEDS names a directory, the seed files written there. The
// mutation runs take fixed seed numbers, so a failure can be repeated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace fonttest;
using fuzzreplay::mutateAndRun;

namespace {

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/fonts/seeds";
}

// The seeds: built fonts with odd names, collections and damage.
std::vector<std::pair<std::string, std::string>> builtSeeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    seeds.push_back({"win-bold-italic.ttf", buildFace(winNames("Helvetica Neue", "Bold Italic"))});
    std::vector<NameRecord> mixed = macNames("Mac Roman", "Light Oblique");
    mixed.push_back({1, 1, 0, 1, utf16be(u"Mac Wide")});
    mixed.push_back({3, 0, 1033, 1, "Symbol Bytes"});
    seeds.push_back({"mac-and-symbol.ttf", buildFace(mixed)});
    seeds.push_back({"cjk.ttf", buildFace(winNames(u"\u6587\u6cc9\u9a7f", u"Regular"))});
    FaceSpec cff;
    cff.cff = true;
    cff.names = winNames("Otf", "Semibold Italic");
    seeds.push_back({"cff.otf", buildFace(cff)});
    std::vector<FaceSpec> coll(3);
    for (int i = 0; i < 3; ++i)
        coll[i].names = winNames("Coll", i == 1 ? "Bold" : "Regular");
    coll[2].noCmap = true;
    seeds.push_back({"collection.ttc", buildCollection(coll)});
    FaceSpec badNames;
    badNames.names = winNames("Bad", "Regular");
    badNames.badNameCount = true;
    seeds.push_back({"bad-name-count.ttf", buildFace(badNames)});
    // The length is passed because the bytes contain zeros: without it the string would end after
    // "ttcf". The last four bytes claim 0x7fffffff faces in a file of 12 bytes.
    seeds.push_back({"ttc-huge-count.ttc", std::string("ttcf\x00\x01\x00\x00\x7f\xff\xff\xff", 12)});
    return seeds;
}

} // namespace

TEST(FontFuzzReplay, Seeds) {
    // Writing comes before reading, so a run pointed at the seed directory replays the files it
    // has just written.
    if (const char* out = std::getenv("TW_WRITE_FONT_SEEDS")) {
        for (const auto& seed : builtSeeds())
            writeFile(std::filesystem::path(out) / seed.first, seed.second);
    }
    const std::vector<fuzzreplay::Seed> seeds = fuzzreplay::readSeeds(seedDir());
    for (const auto& seed : seeds)
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
    // With a missing or empty directory the loop above would pass without running anything.
    EXPECT_GE(seeds.size(), 5u);
}

TEST(FontFuzzReplay, MutatedBuiltFonts) {
    // Counting up from 1 gives each built font its own number; a font appended to the list leaves
    // the earlier runs unchanged.
    uint64_t seed = 1;
    for (const auto& s : builtSeeds())
        mutateAndRun(s.second, 300, 3, seed++, LLVMFuzzerTestOneInput);
}

TEST(FontFuzzReplay, MutatedInstalledCollection) {
    const std::string wqy = readFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    if (wqy.empty())
        GTEST_SKIP() << "WenQuanYi Micro Hei not installed (Debian package fonts-wqy-microhei)";
    // Edits aimed at the collection header, the directories and the naming tables near the start.
    mutateAndRun(wqy.substr(0, 4096), 300, 4, 11, LLVMFuzzerTestOneInput);
}
