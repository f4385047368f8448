// Replays the glyph-stash fuzz seeds, and deterministic mutations of them and of DejaVu Sans.
#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string seedDir() {
    return std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/seeds";
}

// Small fixed generator so that every run sees the same mutants.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
};

void mutateAndRun(const std::vector<unsigned char>& base, int mutants, int edits, uint64_t seed) {
    Lcg rng{seed};
    for (int m = 0; m < mutants; m++) {
        std::vector<unsigned char> d = base;
        for (int e = 0; e < edits && !d.empty(); e++) {
            uint32_t pos = rng.next() % d.size();
            switch (rng.next() % 4) {
            case 0:
                d[pos] = (unsigned char)rng.next();
                break;
            case 1:
                d[pos] ^= 0x80;
                break;
            case 2:
                d[pos] = 0xff;
                break;
            default:
                d.resize(pos + 1);
                break;
            }
        }
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
}

} // namespace

TEST(FstFuzzReplay, Seeds) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seedDir())) {
        std::vector<unsigned char> d = readFile(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(d.data(), d.size()), 0) << entry.path();
        n++;
    }
    EXPECT_GE(n, 3);
}

TEST(FstFuzzReplay, MutatedTinyFace) {
    std::vector<unsigned char> tiny = readFile(seedDir() + "/tiny.ttf");
    ASSERT_FALSE(tiny.empty());
    mutateAndRun(tiny, 3000, 3, 1);
}

TEST(FstFuzzReplay, MutatedDejaVu) {
    std::vector<unsigned char> dejavu = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (dejavu.empty())
        GTEST_SKIP() << "DejaVu Sans not installed";
    // Edits aimed at the table directory and the tables stb_truetype walks.
    mutateAndRun(std::vector<unsigned char>(dejavu.begin(), dejavu.begin() + 400), 200, 4, 2);
    mutateAndRun(dejavu, 120, 3, 3);
}
