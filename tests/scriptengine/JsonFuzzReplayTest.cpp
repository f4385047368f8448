// Replays the JSON reader's fuzz seeds (fuzz/json/seeds) as a plain test: no seed is a fault of the harness, and
// the named ones give their answers.
#include "JsonParseFuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

TEST(JsonFuzzReplay, SeedsGiveTheirAnswers) {
    // Keys are bare file names, matched exactly, so renaming a seed means renaming its key here
    // too.
    const std::map<std::string, std::string> kAnswers = {
        {"numbers.json", "read: [1,0,0.5,-12.25,1000,1e-7,123456789012345,1234567890123456,0"},
        {"object.json", R"(read: {"1":"x","b":3,"a":[true,false,null],"__proto__":{"y":2}})"},
        {"refused.json", "refused: SyntaxError: unexpected token: '.'"},
        {"nesting.json", R"(read: [[[[{"a":[{}]}]]]])"},
    };
    const std::filesystem::path dir = std::filesystem::path(TW_TEST_SOURCE_DIR) / "../../fuzz/json/seeds";
    size_t seen = 0, named = 0;
    // The iteration order is unspecified, so no check depends on it; a missing directory throws
    // and fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Binary mode keeps line endings as stored, and an empty seed is passed on with size 0.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string answer = jsonfuzz::check(bytes.data(), bytes.size());
        EXPECT_FALSE(jsonfuzz::isFault(answer)) << answer;
        // A seed without an entry only has to avoid a fault.
        if (auto it = kAnswers.find(name); it != kAnswers.end()) {
            EXPECT_EQ(answer, it->second);
            ++named;
        }
        ++seen;
    }
    EXPECT_GE(seen, kAnswers.size());
    // Each file name turns up once, so named reaches 4 only when all four listed seeds exist;
    // without this, a deleted seed would silently skip its comparison.
    EXPECT_EQ(named, kAnswers.size());
}
