// Replays the container-loader fuzz seeds as a plain test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(ContainerLoaderFuzz, ReplaysSeeds) {
    const std::filesystem::path dir = std::filesystem::path(TW_TEST_SOURCE_DIR) / "../../fuzz/scriptengine/seeds";
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 5);
}
