#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../fuzz/corehelper/CoreHelperFuzzHarness.h"

// Replays the core text parser fuzzer's seeds through the same harness.
TEST(CoreHelperFuzzReplay, SeedsRunClean) {
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../../fuzz/corehelper/seeds";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tovri::fuzz::coreHelperFuzzOne(bytes.data(), bytes.size());
        ++count;
    }
    closedir(d);
    EXPECT_GE(count, 10);
}
