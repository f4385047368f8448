#include "../../../fuzz/coreruntime/TextFuzzHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(TextFuzzReplay, SeedsRunClean) {
    std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/coreruntime/seeds";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tovri::fuzz::textFuzzOne(bytes.data(), bytes.size());
        ++count;
    }
    closedir(d);
    EXPECT_GE(count, 18);
}

} // namespace
