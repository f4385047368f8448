#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/css/CssFuzzHarness.h"
#include "../../../fuzz/css/CssSheetFuzzHarness.h"

namespace {

// Runs every file of a seed folder through a harness; answers the number of files.
int replay(const std::string& dir, void (*harness)(const uint8_t*, size_t)) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        harness(bytes.data(), bytes.size());
        ++count;
    }
    closedir(d);
    return count;
}

TEST(CssFuzzReplay, SheetSeedsRunClean) {
    EXPECT_GE(replay(std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/css/seeds_sheet", tovri::fuzz::cssSheetFuzzOne),
              8);
}

// Replays the CSS fuzzer's seeds (and a few hostile inputs) through the same harness.
TEST(CssFuzzReplay, SeedsRunClean) {
    std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/css/seeds";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tovri::fuzz::cssFuzzOne(bytes.data(), bytes.size());
        ++count;
    }
    closedir(d);
    EXPECT_GT(count, 10);
}

TEST(CssFuzzReplay, HostileInputs) {
    const std::string kTexts[] = {
        "",         "(",
        ")",        "((((((((",
        "\"",       "!",
        ";;;;",     "#",
        "rgb(",     "hsl(1e999, 1e999%, nan)",
        "1e999deg", "-1e999px",
        "url(",     "url(\"",
        ":",        "a:b!c!d!e",
        "font: \"", "99999999999999999999px 1px red",
    };
    for (int selector = 0; selector < 256; ++selector) {
        for (const auto& t : kTexts) {
            std::vector<uint8_t> bytes;
            bytes.push_back(uint8_t(selector));
            bytes.insert(bytes.end(), t.begin(), t.end());
            tovri::fuzz::cssFuzzOne(bytes.data(), bytes.size());
        }
    }
}

} // namespace
