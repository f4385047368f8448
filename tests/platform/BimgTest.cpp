/*
 * Checks how bimg::imageParse turns GIF, PNG and JPEG bytes into RGBA pixels, with inputs built in
 * memory, read from a fixture or damaged on purpose. A test points a ParseContext at bytes it
 * keeps alive and may call imageParse on it repeatedly, since the context carries the position in
 * an animation. Each successful GIF call gives the next frame in ctx.frame, a false result marks
 * the end, and the call after that starts over. Stills come back in ctx.image instead, with four
 * bytes a pixel.
 */
#include "../support/ImageFixtures.h"
#include "bimg/bimg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using imagefixtures::Bytes;
using imagefixtures::makeGif;

// Requires every pixel to have this colour and full alpha. A failed ASSERT leaves just this
// helper, at the first wrong pixel; the calling test is marked failed but runs on.
void expectFrameColour(const bimg::ParseContext& ctx, uint8_t r, uint8_t g, uint8_t b) {
    ASSERT_NE(ctx.frame, nullptr);
    for (int i = 0; i < ctx.width * ctx.height; ++i) {
        const uint8_t* px = ctx.frame + i * 4;
        ASSERT_EQ(px[0], r) << "pixel " << i;
        ASSERT_EQ(px[1], g) << "pixel " << i;
        ASSERT_EQ(px[2], b) << "pixel " << i;
        ASSERT_EQ(px[3], 255) << "pixel " << i;
    }
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone and is written
// high byte first, so the 13 bytes of an IHDR give 0, 0, 0, 13.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    const uint32_t len = uint32_t(data.size());
    const uint8_t lenBytes[] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
    png.insert(png.end(), lenBytes, lenBytes + 4);
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, which is why those two are joined
    // in body first.
    const uLong crc = crc32(0, body.data(), uInt(body.size()));
    const uint8_t crcBytes[] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    png.insert(png.end(), crcBytes, crcBytes + 4);
}

// A PNG of one row: colourType 0 (grey, one byte a pixel) or 2 (RGB, three bytes a pixel).
Bytes makePng(int colourType, const Bytes& pixels, int width) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The width goes into the lowest of its four bytes, so it has to lie between 1 and 255. The
    // height is fixed at 1 and the depth at 8 bits.
    Bytes ihdr = {0, 0, 0, uint8_t(width), 0, 0, 0, 1, 8, uint8_t(colourType), 0, 0, 0};
    appendChunk(png, "IHDR", ihdr);
    Bytes raw = {0}; // filter: none
    raw.insert(raw.end(), pixels.begin(), pixels.end());
    // compressBound gives the worst-case size for the buffer. compress then overwrites zlen with
    // the size it really used, and the resize cuts off the unused tail, which must not end up in
    // the IDAT chunk.
    uLongf zlen = compressBound(uLong(raw.size()));
    Bytes z(zlen);
    EXPECT_EQ(compress(z.data(), &zlen, raw.data(), uLong(raw.size())), Z_OK);
    z.resize(zlen);
    appendChunk(png, "IDAT", z);
    appendChunk(png, "IEND", {});
    return png;
}

// A GIF of 4 × 4 pixels on the 4-colour palette (0 red, 1 green, 2 blue, 3 white) whose frames each cover a
// rectangle in one colour and dispose of it by their method (GIF disposal 0 to 3).
struct GifPart {
    int x, y, w, h;
    // An index into the four-colour palette, so 0 to 3.
    uint8_t index;
    int disposal;
};

Bytes makePartialGif(const std::vector<GifPart>& parts) {
    // The screen size is stored low byte first, so 4, 0 is 4. The flags 0x81 announce a global
    // palette of 2^(1+1) = 4 entries, which are the 12 bytes that follow.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x81, 0, 0};
    const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    out.insert(out.end(), palette, palette + sizeof(palette));
    for (const GifPart& p : parts) {
        // The disposal method sits in bits 2 to 4 of the flags, so method 3 becomes 0x0C. The low
        // bit stays 0, meaning no transparent colour, and the delay of 10 hundredths is the same
        // for each frame.
        const uint8_t gce[] = {0x21, 0xF9, 0x04, uint8_t(p.disposal << 2), 10, 0, 0, 0};
        out.insert(out.end(), gce, gce + sizeof(gce));
        out.push_back(0x2C);
        imagefixtures::put16(out, unsigned(p.x));
        imagefixtures::put16(out, unsigned(p.y));
        imagefixtures::put16(out, unsigned(p.w));
        imagefixtures::put16(out, unsigned(p.h));
        // No flags: the frame has no palette of its own and isn't interlaced.
        out.push_back(0);
        imagefixtures::putImageData(out, std::vector<uint8_t>(size_t(p.w * p.h), p.index));
    }
    out.push_back(0x3B);
    return out;
}

// The RGBA frames a context gives until the first call without one.
std::vector<Bytes> framesOf(const Bytes& gif) {
    // The context holds a pointer to the bytes of gif, which outlive it here. Each frame is copied
    // out because ctx.frame doesn't stay valid for the caller: it is null after the call that ends
    // the loop.
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());
    std::vector<Bytes> frames;
    while (bimg::imageParse(ctx))
        frames.emplace_back(ctx.frame, ctx.frame + ctx.width * ctx.height * 4);
    return frames;
}

} // namespace

TEST(BimgImageParse, ThreeFramesThenNoneThenTheFirstAgain) {
    // Each pair is a palette index and a delay in hundredths of a second, so {2, 7} is a blue
    // frame shown for 0.07 s.
    const Bytes gif = makeGif(2, 2, {{0, 25}, {1, 0}, {2, 7}});
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());
    struct Step {
        bool frame;
        uint8_t r, g, b;
        float delay;
    };
    const Step kSteps[] = {{true, 255, 0, 0, 0.25f},
                           {true, 0, 255, 0, 0.0f},
                           {true, 0, 0, 255, 0.07f},
                           {false, 0, 0, 0, 0.0f},
                           {true, 255, 0, 0, 0.25f}};
    for (size_t i = 0; i < sizeof(kSteps) / sizeof(kSteps[0]); ++i) {
        const Step& s = kSteps[i];
        ASSERT_EQ(bimg::imageParse(ctx), s.frame) << "call " << i + 1;
        if (!s.frame) {
            EXPECT_EQ(ctx.frame, nullptr);
            continue;
        }
        EXPECT_FLOAT_EQ(ctx.delay, s.delay) << "call " << i + 1;
        expectFrameColour(ctx, s.r, s.g, s.b);
    }
}

TEST(BimgImageParse, RestoreToPreviousActsAsRestoreToBackground) {
    // A white frame, then green over the left half, then blue over the top row: what the green half becomes
    // before the third frame depends on the second frame's disposal.
    auto gif = [](int disposal) {
        // Just the second frame's disposal varies, so a difference between the results can come
        // from nothing else.
        return makePartialGif({{0, 0, 4, 4, 3, 1}, {0, 0, 2, 4, 1, disposal}, {0, 0, 4, 1, 2, 1}});
    };
    const std::vector<Bytes> previous = framesOf(gif(3));
    const std::vector<Bytes> background = framesOf(gif(2));
    const std::vector<Bytes> keep = framesOf(gif(1));
    ASSERT_EQ(previous.size(), 3u);
    EXPECT_EQ(previous, background);
    ASSERT_EQ(keep.size(), 3u);
    EXPECT_NE(previous[2], keep[2]);
    // Kept: the green half shows under the blue row; disposed of: the white from before it is back.
    const size_t bottomLeft = (3 * 4 + 0) * 4;
    // Row 3, column 0 starts at byte (3 * 4 + 0) * 4 = 48. The blue row covers row 0 alone, so
    // this pixel shows what the second frame left behind.
    EXPECT_EQ(Bytes(keep[2].begin() + bottomLeft, keep[2].begin() + bottomLeft + 4), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Bytes(previous[2].begin() + bottomLeft, previous[2].begin() + bottomLeft + 4),
              (Bytes{255, 255, 255, 255}));
}

TEST(BimgImageParse, GreyAndColourJpegsBecomeRgba) {
    for (int components : {1, 3}) {
        std::vector<uint8_t> pixels(8 * 8 * size_t(components), 0);
        // Steps a whole pixel at a time, so the picture is one flat colour whether a pixel has one
        // component or three.
        for (size_t i = 0; i < pixels.size(); i += size_t(components)) {
            pixels[i] = 180;
            if (components == 3) {
                pixels[i + 1] = 60;
                pixels[i + 2] = 20;
            }
        }
        Bytes jpeg;
        stbi_write_jpg_to_func(
            [](void* ctx, void* data, int size) {
                // The writer may hand over the file in several pieces, so each is appended to what
                // is already there.
                auto* out = static_cast<Bytes*>(ctx);
                out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            },
            &jpeg, 8, 8, components, pixels.data(), 95);
        bimg::ParseContext ctx;
        ctx.data = jpeg.data();
        ctx.size = int32_t(jpeg.size());
        ASSERT_TRUE(bimg::imageParse(ctx)) << components;
        ASSERT_NE(ctx.image, nullptr);
        ASSERT_EQ(ctx.image->m_size, 8u * 8u * 4u) << components;
        const uint8_t* px = static_cast<const uint8_t*>(ctx.image->m_data);
        // A grey value has to be repeated in red, green and blue, so one component of 180 gives
        // 180, 180, 180. JPEG is lossy, hence the margin of 6 below, while alpha must be exactly
        // 255.
        const uint8_t want[3] = {180, uint8_t(components == 3 ? 60 : 180), uint8_t(components == 3 ? 20 : 180)};
        for (int i = 0; i < 64; ++i) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(px[i * 4 + c], want[c], 6) << components << " pixel " << i;
            EXPECT_EQ(px[i * 4 + 3], 255);
        }
    }
}

TEST(BimgImageParse, GifStepsFramesThenRewinds) {
    const Bytes gif = makeGif(3, 2, {{0, 25}, {2, 10}});
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());

    // The second round runs on the same context and must give the same frames, which shows that
    // the false result rewound the animation. Width and height differ, so swapping them would be
    // noticed.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(bimg::imageParse(ctx)) << "round " << round;
        EXPECT_TRUE(ctx.isGif);
        EXPECT_EQ(ctx.width, 3);
        EXPECT_EQ(ctx.height, 2);
        EXPECT_FLOAT_EQ(ctx.delay, 0.25f);
        expectFrameColour(ctx, 255, 0, 0);

        ASSERT_TRUE(bimg::imageParse(ctx));
        EXPECT_FLOAT_EQ(ctx.delay, 0.1f);
        expectFrameColour(ctx, 0, 0, 255);

        // After the last frame: no frame, and the next call starts over.
        EXPECT_FALSE(bimg::imageParse(ctx));
        EXPECT_EQ(ctx.frame, nullptr);
    }
    EXPECT_EQ(ctx.image, nullptr);
}

TEST(BimgImageParse, SingleFrameGifAlternates) {
    const Bytes gif = makeGif(2, 2, {{1, 0}});
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());
    // With one frame, each success is followed by the end of the animation, so the results go
    // true, false, true, false and so on.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(bimg::imageParse(ctx));
        EXPECT_FLOAT_EQ(ctx.delay, 0.0f);
        expectFrameColour(ctx, 0, 255, 0);
        EXPECT_FALSE(bimg::imageParse(ctx));
    }
}

TEST(BimgImageParse, BrokenGifStopsGivingFrames) {
    Bytes gif = makeGif(2, 2, {{0, 5}});
    gif.back() = 0x99; // an unknown block where the trailer was
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());
    ASSERT_TRUE(bimg::imageParse(ctx));
    expectFrameColour(ctx, 255, 0, 0);
    EXPECT_FALSE(bimg::imageParse(ctx));
    // A second false is the point here: after a regular end this call would give the first frame
    // again, but a broken stream must not rewind.
    EXPECT_FALSE(bimg::imageParse(ctx));
}

TEST(BimgImageParse, NothingAfterAFailedHeaderIsDecoded) {
    // A header the decoder refuses (too wide), then a whole valid GIF: the rest is not read as a
    // new animation.
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 2, 0, 0, 0, 0};
    const Bytes inner = makeGif(2, 2, {{0, 5}});
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    bimg::ParseContext ctx;
    ctx.data = bytes.data();
    ctx.size = int32_t(bytes.size());
    // The claimed width is 0xEA60 = 60000, low byte first. The calls are repeated because a
    // decoder that kept its place after the failure could reach the inner GIF on a later one.
    for (int call = 0; call < 4; ++call) {
        EXPECT_FALSE(bimg::imageParse(ctx)) << "call " << call;
        EXPECT_EQ(ctx.frame, nullptr);
    }
}

TEST(BimgImageParse, StillPngsBecomeRgba) {
    struct Case {
        int colourType;
        Bytes pixels;
        Bytes rgba;
    };
    // Grey 0x10 becomes 0x10, 0x10, 0x10 with alpha 0xFF; RGB keeps its three bytes and gains the
    // alpha. Two pixels in one row make 2 * 1 * 4 = 8 bytes.
    const Case kCases[] = {
        {0, {0x10, 0xF0}, {0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}},
        {2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}},
    };
    for (const Case& c : kCases) {
        const Bytes png = makePng(c.colourType, c.pixels, 2);
        bimg::ParseContext ctx;
        ctx.data = png.data();
        ctx.size = int32_t(png.size());
        ASSERT_TRUE(bimg::imageParse(ctx)) << "colour type " << c.colourType;
        EXPECT_FALSE(ctx.isGif);
        ASSERT_NE(ctx.image, nullptr);
        EXPECT_EQ(ctx.image->m_width, 2u);
        EXPECT_EQ(ctx.image->m_height, 1u);
        EXPECT_EQ(ctx.image->m_format, bimg::TextureFormat::RGBA8);
        ASSERT_EQ(ctx.image->m_size, 8u);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(ctx.image->m_data), static_cast<uint8_t*>(ctx.image->m_data) + 8),
                  c.rgba);
        // A second call decodes again without leaking the first picture.
        EXPECT_TRUE(bimg::imageParse(ctx));
    }
}

TEST(BimgImageParse, RejectsEmptyAndUnknownBytes) {
    bimg::ParseContext empty;
    EXPECT_FALSE(bimg::imageParse(empty));
    const uint8_t junk[] = "definitely not an image";
    bimg::ParseContext ctx;
    ctx.data = junk;
    // The size includes the terminating zero of the string, which makes no difference to the
    // refusal.
    ctx.size = int32_t(sizeof(junk));
    EXPECT_FALSE(bimg::imageParse(ctx));
    EXPECT_EQ(ctx.image, nullptr);
    const Bytes gif = makeGif(2, 2, {{0, 5}});
    bimg::ParseContext cut;
    cut.data = gif.data();
    // Nine bytes end inside the screen size: six of signature, two of width and one of the two for
    // the height.
    cut.size = 9; // signature only
    EXPECT_FALSE(bimg::imageParse(cut));
}

TEST(BimgGifParse, ConvertedFrameIsACopy) {
    const Bytes gif = makeGif(2, 1, {{2, 5}});
    bimg::ParseContext ctx;
    ctx.data = gif.data();
    ctx.size = int32_t(gif.size());
    ASSERT_TRUE(bimg::imageParse(ctx));
    ASSERT_FALSE(bimg::imageParse(ctx)); // rewound
    int w = 0, h = 0, comp = 0;
    // The last argument asks for three channels, so the result has no alpha and two blue pixels
    // take 6 bytes. The buffer belongs to the caller, who releases it with free.
    uint8_t* rgb = bimg::gifParse(ctx.decoder, ctx.gif, &w, &h, &comp, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(Bytes(rgb, rgb + 6), (Bytes{0, 0, 255, 0, 0, 255}));
    free(rgb);
}

TEST(BimgImageParse, StillJpegBecomesRgba) {
    // An 8 × 8 JPEG of one colour (200, 40, 90).
    FILE* file = fopen(TW_TEST_SOURCE_DIR "/fixtures/solid-8x8.jpg", "rb");
    ASSERT_NE(file, nullptr);
    Bytes jpeg(4096);
    // Shrinks the buffer to what was read, so the decoder sees no zero padding. A fixture larger
    // than 4096 bytes would be cut short here.
    jpeg.resize(fread(jpeg.data(), 1, jpeg.size(), file));
    fclose(file);
    bimg::ParseContext ctx;
    ctx.data = jpeg.data();
    ctx.size = int32_t(jpeg.size());
    ASSERT_TRUE(bimg::imageParse(ctx));
    EXPECT_FALSE(ctx.isGif);
    ASSERT_NE(ctx.image, nullptr);
    EXPECT_EQ(ctx.image->m_width, 8u);
    EXPECT_EQ(ctx.image->m_height, 8u);
    ASSERT_EQ(ctx.image->m_size, 8u * 8u * 4u);
    const uint8_t* px = static_cast<const uint8_t*>(ctx.image->m_data);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(px[i * 4 + 0], 200, 4) << "pixel " << i;
        EXPECT_NEAR(px[i * 4 + 1], 40, 4) << "pixel " << i;
        EXPECT_NEAR(px[i * 4 + 2], 90, 4) << "pixel " << i;
        EXPECT_EQ(px[i * 4 + 3], 255) << "pixel " << i;
    }
}

TEST(BimgImageParse, SurvivesDamagedInput) {
    // Random byte flips and cuts of small GIFs and a PNG; the sanitizers judge memory safety.
    const Bytes seeds[] = {makeGif(3, 2, {{0, 25}, {2, 10}, {3, 1}}), makeGif(1, 1, {{1, 0}}),
                           makePng(2, {1, 2, 3, 4, 5, 6}, 2)};
    // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (const Bytes& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            Bytes bytes = seed;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                bytes[rng() % bytes.size()] = uint8_t(rng());
            }
            // About one round in three is also cut, to between 1 byte and the full length; the 1 +
            // keeps the input from becoming empty.
            if (rng() % 3 == 0) {
                bytes.resize(1 + rng() % bytes.size());
            }
            bimg::ParseContext ctx;
            ctx.data = bytes.data();
            ctx.size = int32_t(bytes.size());
            // Six calls go past the three frames of the longest seed, so the end and the restart
            // are exercised too. Either result is accepted, since some damage leaves the picture
            // readable.
            for (int call = 0; call < 6; ++call) {
                if (bimg::imageParse(ctx) && ctx.isGif) {
                    ASSERT_NE(ctx.frame, nullptr);
                    ASSERT_GT(ctx.width, 0);
                    ASSERT_GT(ctx.height, 0);
                    // Touch the whole frame: it must hold width × height × 4 bytes.
                    unsigned sum = 0;
                    for (int i = 0; i < ctx.width * ctx.height * 4; ++i) {
                        sum += ctx.frame[i];
                    }
                    (void)sum;
                }
            }
        }
    }
}

TEST(BimgImageParse, RefusesHugeClaimedSizesBeforeAllocating) {
    struct Case {
        unsigned width, height;
    };
    // The last case is wide but small in area, 40000 * 2 = 80000 pixels, so the limit has to hold
    // for a single side as well as for the total.
    const Case kCases[] = {{60000, 60000}, {9000, 9000}, {40000, 2}};
    for (const Case& c : kCases) {
        Bytes gif = makeGif(2, 2, {{0, 5}});
        // Bytes 6 to 9 hold the screen size, low byte first: 60000 is 0xEA60, stored as 0x60,
        // 0xEA.
        gif[6] = uint8_t(c.width & 0xFF);
        gif[7] = uint8_t(c.width >> 8);
        gif[8] = uint8_t(c.height & 0xFF);
        gif[9] = uint8_t(c.height >> 8);
        bimg::ParseContext ctx;
        ctx.data = gif.data();
        ctx.size = int32_t(gif.size());
        EXPECT_FALSE(bimg::imageParse(ctx)) << c.width << " x " << c.height;
        EXPECT_EQ(ctx.frame, nullptr);
    }
}

TEST(BimgImageParse, RefusesJpegHuffmanTablesWithTooManySymbols) {
    FILE* file = fopen(TW_TEST_SOURCE_DIR "/fixtures/solid-8x8.jpg", "rb");
    ASSERT_NE(file, nullptr);
    Bytes jpeg(4096);
    jpeg.resize(fread(jpeg.data(), 1, jpeg.size(), file));
    fclose(file);
    // The first table of the first DHT segment claims 16 × 255 symbols.
    size_t dht = 0;
    // Starts after the two bytes of the opening marker, so 0 can stand for not found. The i + 1
    // bound keeps the second byte of the pair inside the data.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            dht = i;
            break;
        }
    }
    ASSERT_NE(dht, 0u);
    // The marker takes two bytes, the segment length two and the table's class and id one, so the
    // 16 symbol counts begin at dht + 5. All at 0xFF they add up to 4080.
    for (size_t i = dht + 5; i < dht + 5 + 16; ++i) {
        jpeg[i] = 0xFF;
    }
    bimg::ParseContext ctx;
    ctx.data = jpeg.data();
    ctx.size = int32_t(jpeg.size());
    EXPECT_FALSE(bimg::imageParse(ctx));
    EXPECT_EQ(ctx.image, nullptr);
}
