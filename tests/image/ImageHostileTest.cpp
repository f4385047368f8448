// Hostile pictures through both decoding paths: the image kit (bimg::imageParse) and the renderer's file
// loader (tvrCreateImage). Small files claiming huge pictures must be refused without allocating them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../support/Clocks.h"
#include "../support/FuzzReplay.h"
#include "../support/HeapPeak.h"
#include "../tvr/RecordingBackend.h"
#include "bimg/bimg.h"
#include "tvr/tvr.h"
#include "tvr/tvr_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kSeeds = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/image/seeds/";

Bytes seed(const std::string& name) {
    Bytes bytes = fuzzreplay::readBytes(kSeeds + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

bool kitDecodes(const Bytes& bytes) {
    bimg::ParseContext ctx;
    ctx.data = bytes.data();
    ctx.size = int32_t(bytes.size());
    return bimg::imageParse(ctx);
}

struct Renderer {
    RecordingBackend backend;
    TVRcontext* ctx = nullptr;
    Renderer() {
        TVRbackendParams p = backend.params();
        ctx = tvrCreateInternal(&p);
    }
    ~Renderer() { tvrDeleteInternal(ctx); }
};

class ImageHostile : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = std::string(TW_TEST_BINARY_DIR) + "/hostile_" + std::to_string(getpid());
        mkdir(mDir.c_str(), 0755);
    }
    void TearDown() override {
        for (const std::string& p : mFiles) {
            unlink(p.c_str());
        }
        rmdir(mDir.c_str());
    }
    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = mDir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        mFiles.push_back(path);
        return path;
    }
    // tvrCreateImage's answer for these bytes, and the size of the texture it made.
    int loadThroughRenderer(const Bytes& bytes, int* w = nullptr, int* h = nullptr) {
        const int image = tvrCreateImage(mRenderer.ctx, file("picture", bytes).c_str(), 0);
        if (image != 0 && w != nullptr && h != nullptr) {
            tvrImageSize(mRenderer.ctx, image, w, h);
        }
        return image;
    }

    std::string mDir;
    std::vector<std::string> mFiles;
    Renderer mRenderer;
};

// Milliseconds of this thread's processor time that f takes (a loaded machine does not count).
double cpuMillisecondsOf(const std::function<void()>& f) {
    const double start = clocks::threadCpu();
    f();
    return (clocks::threadCpu() - start) * 1000.0;
}

} // namespace

TEST_F(ImageHostile, RunLengthHdrWithZeroCountEndsAtOnce) {
    const Bytes hdr = seed("hostile_hdr_rle_zero_count");
    ASSERT_EQ(hdr.size(), 49u);
    bool kit = true;
    int image = -1;
    EXPECT_LT(cpuMillisecondsOf([&] { kit = kitDecodes(hdr); }), 100.0);
    EXPECT_LT(cpuMillisecondsOf([&] { image = loadThroughRenderer(hdr); }), 100.0);
    EXPECT_FALSE(kit);
    EXPECT_EQ(image, 0);
    // The same rows with a real run decode.
    Bytes good = hdr;
    for (int c = 0; c < 4; ++c) {
        good.push_back(128 + 8);
        good.push_back(uint8_t(100 + c));
    }
    EXPECT_TRUE(kitDecodes(good));
}

TEST_F(ImageHostile, HuffmanTableAfterAFillByteIsRefusedByBothPaths) {
    const Bytes jpeg = seed("hostile_jpeg_fill_byte_huffman_table");
    ASSERT_EQ(jpeg[0], 0xFF);
    ASSERT_EQ(jpeg[1], 0xFF);
    ASSERT_EQ(jpeg[2], 0xD8);
    EXPECT_FALSE(kitDecodes(jpeg));
    EXPECT_EQ(loadThroughRenderer(jpeg), 0);
    // Fill bytes before the start marker are allowed in themselves.
    const Bytes filled = seed("jpeg_fill_bytes");
    EXPECT_TRUE(kitDecodes(filled));
    int w = 0, h = 0;
    EXPECT_NE(loadThroughRenderer(filled, &w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

TEST_F(ImageHostile, SmallFilesClaimingHugePicturesAreRefusedWithoutAllocating) {
    if (!heappeak::available()) {
        GTEST_SKIP() << "heap peaks are counted through the sanitizer's hooks (sanitizer build)";
    }
    // The meter sees allocations made in the code it runs.
    EXPECT_GE(heappeak::measure([] {
                  std::vector<uint8_t> block(8 << 20, 1);
                  EXPECT_EQ(block[100], 1);
              }),
              8 << 20);
    struct Case {
        const char* seed;
        size_t size;           // bytes of the file, at most
        uint64_t claimedBytes; // what decoding the claim as RGBA would take
    };
    const Case kCases[] = {
        {"hostile_tga_claims_11522x4107", 35, 11522ull * 4107 * 4},
        {"hostile_jpeg_claims_8192x8192", 800, 8192ull * 8192 * 4},
        {"hostile_gif_canvas_8192x8192", 35, 8192ull * 8192 * 4},
        {"hostile_png_claims_8192x8192", 100, 8192ull * 8192 * 4},
        {"hostile_hdr_rle_zero_count", 49, 8 * 16},
    };
    for (const Case& c : kCases) {
        const Bytes bytes = seed(c.seed);
        ASSERT_LE(bytes.size(), c.size) << c.seed;
        bool kit = true;
        int image = -1;
        const int64_t kitPeak = heappeak::measure([&] { kit = kitDecodes(bytes); });
        const int64_t rendererPeak = heappeak::measure([&] { image = loadThroughRenderer(bytes); });
        EXPECT_FALSE(kit) << c.seed;
        EXPECT_EQ(image, 0) << c.seed;
        // Headers, tables and stb's decoder state only: far below the claim.
        EXPECT_LT(kitPeak, 1 << 20) << c.seed << " claims " << c.claimedBytes;
        EXPECT_LT(rendererPeak, 1 << 20) << c.seed << " claims " << c.claimedBytes;
    }
}

TEST_F(ImageHostile, PicturesWhoseRowsAreMissingAreRefused) {
    // Each seed decodes whole; without the last part of its pixel data it claims more than it holds. Run-length
    // data is held to the least it could take (a run per 128 pixels, per 127 values for HDR), so those
    // seeds keep only a few bytes after their headers.
    struct Case {
        const char* seed;
        size_t cut; // bytes removed from the end
    };
    const Case kCases[] = {
        {"tga_rgba", 40}, {"tga_rle", 194 - 18 - 2}, {"bmp_rgb", 30},  {"bmp_palette", 30}, {"pnm_ppm", 20},
        {"pnm_pgm", 10},  {"pnm_pgm16", 4},          {"hdr_flat", 8},  {"hdr_rle", 12},     {"psd_raw", 20},
        {"psd_rle", 112 - 40 - 10}, {"pic_mixed", 30}, {"png_rgba", 60}, {"png_palette", 900},
    };
    for (const Case& c : kCases) {
        Bytes bytes = seed(c.seed);
        ASSERT_TRUE(kitDecodes(bytes)) << c.seed;
        ASSERT_GT(bytes.size(), c.cut) << c.seed;
        bytes.resize(bytes.size() - c.cut);
        EXPECT_FALSE(kitDecodes(bytes)) << c.seed << " without its last " << c.cut << " bytes";
        EXPECT_EQ(loadThroughRenderer(bytes), 0) << c.seed;
    }
}

TEST_F(ImageHostile, JpegClaimsAreHeldToTheirScanData) {
    // A picture's size may grow while its scan data still covers the blocks; far past that it is refused.
    Bytes jpeg = seed("jpeg_baseline");
    size_t sof = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    }
    ASSERT_NE(sof, 0u);
    auto claim = [&](unsigned w, unsigned h) {
        Bytes b = jpeg;
        b[sof + 5] = uint8_t(h >> 8);
        b[sof + 6] = uint8_t(h);
        b[sof + 7] = uint8_t(w >> 8);
        b[sof + 8] = uint8_t(w);
        return b;
    };
    EXPECT_TRUE(kitDecodes(claim(16, 16)));
    EXPECT_TRUE(kitDecodes(claim(64, 48))); // a short scan: the rest is grey, as a cut download shows
    EXPECT_FALSE(kitDecodes(claim(1024, 1024)));
    EXPECT_FALSE(kitDecodes(claim(8192, 8192)));
}

TEST_F(ImageHostile, PixelCapIsASetting) {
    ASSERT_EQ(bimg::imageMaxPixels(), bimg::kDefaultMaxPixels);
    const Bytes png = seed("png_rgba");   // 8 × 6
    const Bytes gif = seed("gif_still");  // 8 × 6
    const Bytes jpeg = seed("jpeg_grey"); // 9 × 7
    bimg::setImageMaxPixels(48);
    EXPECT_TRUE(kitDecodes(png));
    EXPECT_TRUE(kitDecodes(gif));
    EXPECT_FALSE(kitDecodes(jpeg));
    EXPECT_EQ(loadThroughRenderer(jpeg), 0);
    bimg::setImageMaxPixels(47);
    EXPECT_FALSE(kitDecodes(png));
    EXPECT_FALSE(kitDecodes(gif));
    bimg::setImageMaxPixels(bimg::kDefaultMaxPixels);
    EXPECT_TRUE(kitDecodes(jpeg));
    EXPECT_NE(loadThroughRenderer(jpeg), 0);
}

TEST_F(ImageHostile, RendererLoadsEveryFormatOfTheKit) {
    const char* kSeedsOk[] = {"png_palette", "jpeg_progressive", "gif_anim", "bmp_palette", "tga_rle",
                              "psd_rle",     "pic_mixed",        "pnm_pgm16", "hdr_rle"};
    for (const char* name : kSeedsOk) {
        const Bytes bytes = seed(name);
        tvr::ImageDecoder decoder;
        ASSERT_TRUE(decoder.decode(bytes.data(), bytes.size())) << name;
        int w = 0, h = 0;
        EXPECT_NE(loadThroughRenderer(bytes, &w, &h), 0) << name;
        EXPECT_EQ(w, decoder.width()) << name;
        EXPECT_EQ(h, decoder.height()) << name;
    }
}

TEST_F(ImageHostile, RendererReadsOnlyRegularFiles) {
    const std::string fifo = mDir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    mFiles.push_back(fifo);
    for (const std::string& path : {std::string("/dev/zero"), fifo, mDir, mDir + "/missing.png", std::string()}) {
        // Reading /dev/zero would take processor time; opening the fifo would block, which the wall clock sees.
        int image = -1;
        const clocks::Wall wall;
        EXPECT_LT(cpuMillisecondsOf([&] { image = tvrCreateImage(mRenderer.ctx, path.c_str(), 0); }), 1000.0) << path;
        EXPECT_LT(wall.seconds(), 10.0) << path;
        EXPECT_EQ(image, 0) << path;
    }
    EXPECT_EQ(tvrCreateImage(mRenderer.ctx, nullptr, 0), 0);
    std::vector<uint8_t> out = {1};
    EXPECT_FALSE(tvr::readImageFile("/dev/zero", out));
    EXPECT_TRUE(out.empty());
}
