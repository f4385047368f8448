// Text of the renderer and the glyph stash, on the system's DejaVu Sans (and a CJK face where installed).
#include <gtest/gtest.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingBackend.h"
#include "tvr/fst.h"
#include "tvr/tvr.h"
#include "tvr/tvr_internal.h"

namespace {

// TextCtx loads this face for each test, so the expected glyph counts and advances below hold for
// DejaVu Sans and not for a substitute.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// A file that cannot be opened gives an empty vector: the stream iterator is then already at its
// end. Callers test for emptiness instead of an error code.
std::vector<unsigned char> readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads the whole file, so an empty file counts as missing too.
bool exists(const char* path) {
    return !readFile(path).empty();
}

// Returns the raw unsigned value; callers cast to int16_t for signed fields. The bytes FF 38 give
// 65336, which as int16_t is -200.
uint16_t be16(const unsigned char* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
// The top byte is widened before the shift because a byte of 0x80 or more shifted by 24 does not
// fit in an int. The other three bytes fit after promotion.
uint32_t be32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Offset and length of a table of a single-face font file.
bool table(const std::vector<unsigned char>& d, const char* tag, uint32_t* off, uint32_t* len) {
    // The table count is at byte 4 and the 16-byte records start at byte 12, each holding tag,
    // checksum, offset and length. Nothing is checked against the size of the data, so the caller
    // must pass a complete directory. When the tag is not found, off and len keep what they held.
    int n = be16(&d[4]);
    for (int i = 0; i < n; i++) {
        const unsigned char* r = &d[12 + 16 * i];
        if (memcmp(r, tag, 4) == 0) {
            *off = be32(r + 8);
            *len = be32(r + 12);
            return true;
        }
    }
    return false;
}

// A context drawing into a recording backend, with DejaVu Sans loaded and selected. No frame is
// begun here; a test that needs the frame's bounds or its end calls tvrBeginFrame itself.
struct TextCtx {
    RecordingBackend backend;
    TVRcontext* ctx = nullptr;
    int font = -1;
    explicit TextCtx(float ratio = 1.0f) {
        TVRbackendParams p = backend.params(ratio, 1);
        ctx = tvrCreateInternal(&p);
        font = tvrCreateFont(ctx, "sans", kDejaVu);
        tvrFontFaceId(ctx, font);
    }
    // The context is deleted in the destructor body, before the members go, so the backend it was
    // created with is still alive during the teardown.
    ~TextCtx() { tvrDeleteInternal(ctx); }
    // Counts over all recorded calls of kind Triangles, three vertices to a triangle. A drawn
    // glyph is one quad, so the result is twice the number of glyphs.
    int triangles() const {
        int n = 0;
        for (const auto& c : backend.calls)
            if (c.kind == RecordedCall::Triangles)
                n += (int)c.verts.size() / 3;
        return n;
    }
};

} // namespace

TEST(TvrText, MetricsFromTheFaceTables) {
    TextCtx t;
    ASSERT_EQ(t.font, 0);
    std::vector<unsigned char> d = readFile(kDejaVu);
    uint32_t hhea, head, len;
    ASSERT_TRUE(table(d, "hhea", &hhea, &len));
    ASSERT_TRUE(table(d, "head", &head, &len));
    // The ascender and descender in hhea are signed and the descender is normally negative, hence
    // the casts; the units per em at byte 18 of head are unsigned.
    float ascent = (int16_t)be16(&d[hhea + 4]), descent = (int16_t)be16(&d[hhea + 6]), upem = be16(&d[head + 18]);
    // Metrics are in user units: doubling the device pixel ratio must not change them.
    for (float ratio : {1.0f, 2.0f}) {
        tvr__setDevicePixelRatio(t.ctx, ratio);
        tvrFontSize(t.ctx, 16);
        float asc = 0, desc = 0, lineh = 0, em = 0;
        tvrTextMetrics(t.ctx, &asc, &desc, &lineh, &em);
        EXPECT_NEAR(asc, ascent * 16 / upem, 1e-3) << ratio;
        EXPECT_NEAR(desc, descent * 16 / upem, 1e-3) << ratio;
        // The descent is negative, so subtracting it adds its depth to the line height.
        EXPECT_NEAR(lineh, (ascent - descent) * 16 / upem, 1e-3) << ratio;
        EXPECT_NEAR(em, lineh, 1e-4) << ratio;
    }
    // Each output is optional, so a call with none of them must simply return.
    tvrTextMetrics(t.ctx, nullptr, nullptr, nullptr, nullptr);
    // With no valid font selected the outputs are left alone, which the preset 42 shows.
    tvrFontFaceId(t.ctx, -1);
    float untouched = 42;
    tvrTextMetrics(t.ctx, &untouched, nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched, 42);
}

TEST(TvrText, BreaksRowsAtNewlines) {
    TextCtx t;
    struct Case {
        const char* text;
        int rows;
    };
    // A carriage return and a newline next to each other, in either order, are one break, while
    // two newlines are two and leave an empty row between. A lone carriage return breaks as well,
    // and empty text has no rows at all.
    const Case kCases[] = {{"a\r\nb", 2}, {"a\n\nb", 3}, {"a\rb", 2}, {"a\n\rb", 2}, {"ab", 1}, {"", 0}};
    for (const auto& k : kCases) {
        TextRow rows[8];
        EXPECT_EQ(tvrTextBreakLines(t.ctx, k.text, nullptr, 1000, rows, 8), k.rows) << k.text;
    }
    TextRow rows[8];
    ASSERT_EQ(tvrTextBreakLines(t.ctx, "a\n\nb", nullptr, 1000, rows, 8), 3);
    // An empty row is still reported, with start equal to end and no width, so that a caller
    // stacking rows keeps the blank line.
    EXPECT_EQ(rows[1].start, rows[1].end);
    EXPECT_EQ(rows[1].width, 0);
    EXPECT_EQ(std::string(rows[2].start, rows[2].end), "b");
    // The last argument limits the rows written: three lines with room for two return 2, and room
    // for none returns 0.
    EXPECT_EQ(tvrTextBreakLines(t.ctx, "a\nb\nc", nullptr, 1000, rows, 2), 2);
    EXPECT_EQ(tvrTextBreakLines(t.ctx, "a", nullptr, 1000, rows, 0), 0);
}

TEST(TvrText, BreaksWordsAndLongWords) {
    TextCtx t;
    float wordW = tvrTextBounds(t.ctx, 0, 0, "hello", nullptr, nullptr);
    ASSERT_GT(wordW, 10);
    TextRow rows[8];
    const char* text = "hello hello hello";
    // One and a half words of width hold one "hello" and the space after it but not a second word,
    // so each word gets its own row. The space at the break belongs to neither row's text.
    int n = tvrTextBreakLines(t.ctx, text, nullptr, wordW * 1.5f, rows, 8);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(std::string(rows[i].start, rows[i].end), "hello") << i;
    // Rows are laid out at the drawing size (ascender to descender), bounds at the em size.
    EXPECT_GT(rows[0].width, wordW * 0.8f);
    EXPECT_LE(rows[0].width, wordW);
    // One word wider than the row is split before the first character that does not fit.
    n = tvrTextBreakLines(t.ctx, "hellohello", nullptr, wordW, rows, 8);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(rows[0].start, rows[0].end), "hello");
    EXPECT_LE(rows[0].width, wordW + 0.01f);
    EXPECT_EQ(std::string(rows[1].start, rows[1].end), "hello");
}

TEST(TvrText, BreaksBetweenAnyTwoCjkCharacters) {
    TextCtx t;
    // The test runs without the CJK face too. It measures one character first and derives the row
    // widths from that, so it needs the four characters to be equally wide rather than a
    // particular glyph.
    if (exists(kCjk)) {
        int cjk = tvrCreateFont(t.ctx, "cjk", kCjk);
        ASSERT_GE(cjk, 0);
        EXPECT_EQ(tvrAddFallbackFontId(t.ctx, t.font, cjk), 1);
    }
    const char* text = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6"; // four CJK characters
    float one = tvrTextBounds(t.ctx, 0, 0, "\xe4\xb8\xad", nullptr, nullptr);
    ASSERT_GT(one, 1);
    TextRow rows[8];
    // Room for two and a half characters takes two per row. Each is 3 bytes in UTF-8, so the first
    // row ends at byte 6 and the second starts there, with no space needed to break at.
    int n = tvrTextBreakLines(t.ctx, text, nullptr, one * 2.5f, rows, 8);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[0].end - rows[0].start, 6);
    EXPECT_EQ(rows[1].start, text + 6);
    // Room for one and a half characters takes one per row, hence four rows.
    n = tvrTextBreakLines(t.ctx, text, nullptr, one * 1.5f, rows, 8);
    EXPECT_EQ(n, 4);
}

TEST(TvrText, AtlasImagesGrowAndTheFifthIsRefused) {
    TextCtx t;
    struct Size {
        int w, h;
    };
    // The first image is 512 x 512. Each further one doubles one side, the width when the sides
    // are equal and the height otherwise: 1024 x 512, 1024 x 1024, 2048 x 1024.
    const Size kSizes[] = {{1024, 512}, {1024, 1024}, {2048, 1024}};
    tvrBeginFrame(t.ctx, 100, 100);
    for (const auto& s : kSizes) {
        ASSERT_EQ(tvr__allocTextAtlas(t.ctx), 1);
        int w = 0, h = 0;
        tvrImageSize(t.ctx, t.ctx->fontImages[t.ctx->fontImageIndex], &w, &h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        // The stash must be resized together with the image, as its packing and the texture have
        // to agree on the width.
        EXPECT_EQ(t.ctx->glyphStash->params.width, s.w);
    }
    // Images 0 to 3 are in use by now. The refusal leaves the index on the last one, so the
    // context still points at an existing image.
    EXPECT_EQ(tvr__allocTextAtlas(t.ctx), 0);
    EXPECT_EQ(t.ctx->fontImageIndex, 3);
}

TEST(TvrText, FullAtlasesStopDrawingAtTheGlyphThatDoesNotFit) {
    TextCtx t;
    tvrBeginFrame(t.ctx, 20000, 400); // every glyph shows
    tvrFontSize(t.ctx, 300);
    const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 62 different glyphs at size 300 need more room than the four atlas images have together, so
    // the text runs through each of them.
    tvrText(t.ctx, 0, 300, text, nullptr);
    EXPECT_EQ(t.ctx->fontImageIndex, 3);
    int drawn = t.triangles();
    EXPECT_GT(drawn, 0);
    // All 62 glyphs would make 124 triangles; fewer shows that drawing stopped part of the way.
    EXPECT_LT(drawn, (int)strlen(text) * 2);
    // Each atlas change renders what was pending first, so there are several draw calls.
    EXPECT_GE(t.backend.calls.size(), 3u);
    // Ending the frame goes back to image 0 and leaves one texture, so the smaller images do not
    // pile up from frame to frame.
    tvrEndFrame(t.ctx);
    EXPECT_EQ(t.ctx->fontImageIndex, 0);
    EXPECT_EQ(t.backend.textures.size(), 1u);
}

TEST(TvrText, GlyphsOutsideTheFrameAndScissorMakeNoVertices) {
    // 64 kB of text in a 200 x 150 frame: the glyphs that show, not the run, decide the vertices and the
    // memory; the next pen position is the whole run's all the same.
    const std::string text(1 << 16, 'x');
    struct Case {
        const char* name;
        float x, y;
        float scissor[4];         // none when the width is negative
        float shownFrom, shownTo; // the part of the frame glyphs may show in (x)
    };
    const Case kCases[] = {
        {"frame", 0, 20, {0, 0, -1, 0}, 0, 200},
        {"run starting left of the frame", -5000, 20, {0, 0, -1, 0}, 0, 200},
        {"scissor", 0, 20, {50, 0, 30, 150}, 50, 80},
        {"run below the frame", 0, 400, {0, 0, -1, 0}, 0, 0},
    };
    float wholeRun = 0;
    {
        TextCtx t; // no frame begun: nothing is culled
        tvrFontSize(t.ctx, 16);
        // The reference for the cases below: the pen position after the run when each of its 65536
        // glyphs is laid out and drawn.
        wholeRun = tvrText(t.ctx, 0, 20, text.c_str(), nullptr);
        EXPECT_EQ(t.triangles(), int(text.size()) * 2);
    }
    for (const Case& k : kCases) {
        TextCtx t;
        tvrBeginFrame(t.ctx, 200, 150);
        tvrFontSize(t.ctx, 16);
        if (k.scissor[2] >= 0)
            tvrScissor(t.ctx, k.scissor[0], k.scissor[1], k.scissor[2], k.scissor[3]);
        float next = tvrText(t.ctx, k.x, k.y, text.c_str(), nullptr);
        // Culling may skip vertices but not advances, otherwise text placed after this run would
        // shift. The start x is added because the reference run started at 0.
        EXPECT_NEAR(next, k.x + wholeRun, 1.0f) << k.name;
        int glyphs = t.triangles() / 2;
        // The bounds follow from this width: 200 units allow 20 to 28 glyphs, the 30 units of the
        // scissor 3 to 9. The spare 6 leaves room for glyphs cut by an edge.
        float width = k.shownTo - k.shownFrom;
        if (width == 0) {
            EXPECT_EQ(glyphs, 0) << k.name;
        } else {
            // x advances about 9.3 units at 16: every glyph whose quad reaches into the part, and no other.
            EXPECT_GE(glyphs, int(width / 10)) << k.name;
            EXPECT_LE(glyphs, int(width / 9) + 6) << k.name;
        }
        for (const auto& c : t.backend.calls)
            for (const TVRvertex& v : c.verts) {
                // A glyph that only partly reaches into the part is drawn whole, so its corners
                // may lie outside by up to about a glyph's width.
                EXPECT_GT(v.x, k.shownFrom - 12) << k.name;
                EXPECT_LT(v.x, k.shownTo + 12) << k.name;
            }
        // Six vertices for each of the 65536 glyphs would be 393216. A capacity of at most 4096
        // shows that the memory is sized by what is visible and not by the length of the string.
        EXPECT_LE(t.ctx->cache->vertCapacity, 4096) << k.name;
    }
}

TEST(TvrText, DrawsTwoTrianglesPerGlyphWithTheFillColour) {
    TextCtx t;
    tvrBeginFrame(t.ctx, 100, 100);
    tvrFillColor(t.ctx, tvrRGBA(10, 20, 30, 255));
    tvrGlobalAlpha(t.ctx, 0.5f);
    float next = tvrText(t.ctx, 5, 20, "abc", nullptr);
    EXPECT_GT(next, 5 + 10);
    ASSERT_EQ(t.backend.calls.size(), 1u);
    const RecordedCall& c = t.backend.calls[0];
    // Three glyphs of two triangles with three vertices each. They share one call because the
    // atlas did not change in between.
    EXPECT_EQ(c.verts.size(), 18u);
    EXPECT_EQ(c.paint.image, t.ctx->fontImages[0]);
    // The global alpha is multiplied into the paint's colour, 1 times 0.5. The green byte in the
    // vertex stays at 20, so it is not scaled along with it.
    EXPECT_FLOAT_EQ(c.paint.innerColor.a, 0.5f);
    EXPECT_EQ(c.verts[0].innerRGBA[1], 20);
    EXPECT_FALSE(t.backend.updates.empty()); // the atlas rectangle was uploaded
    EXPECT_EQ(t.ctx->textTriangleCount, 6);
    // Empty text and no font.
    EXPECT_EQ(tvrText(t.ctx, 7, 7, "", nullptr), 0);
    tvrFontFaceId(t.ctx, -1);
    // Without a font the pen comes back where it was, at x = 7, whereas the empty string above
    // returns 0. Callers that chain runs by the returned position see the difference.
    EXPECT_EQ(tvrText(t.ctx, 7, 7, "abc", nullptr), 7);
    EXPECT_EQ(tvrTextBounds(t.ctx, 0, 0, "abc", nullptr, nullptr), 0);
    // Preset to ones so that the zero read back must have been written by the call; without a font
    // the bounds are cleared rather than left as they were.
    float b[4] = {1, 1, 1, 1};
    tvrTextBoxBounds(t.ctx, 0, 0, 100, "abc", nullptr, b);
    EXPECT_EQ(b[2], 0);
}

TEST(TvrText, MirroredTransformKeepsGlyphsUpright) {
    for (float sy : {1.0f, -1.0f}) {
        TextCtx t;
        // A scale of -1 flips the y axis. No frame has been begun, so the mirrored text at y = -20
        // is not culled and still leaves vertices to look at.
        tvrScale(t.ctx, 1, sy);
        tvrText(t.ctx, 0, 20, "H", nullptr);
        const auto& v = t.backend.calls.at(0).verts;
        // c0 carries the top texture row unless the transform mirrors.
        EXPECT_EQ(v[0].v<v[4].v, sy> 0) << sy;
    }
}

TEST(TvrText, FontScaleIsQuantisedAndCapped) {
    struct Case {
        float scale;
        float ratio;
        float size;
    };
    // The scale is rounded to hundredths, so 1.006 becomes 1.01 and 1.004 becomes 1. It is capped
    // at 4 before the pixel ratio is applied: scale 10 gives 16 * 4 = 64 at ratio 1 and 128 at
    // ratio 2.
    const Case kCases[] = {{1.006f, 1, 16 * 1.01f}, {1.004f, 1, 16}, {10, 1, 64}, {10, 2, 128}, {1, 2, 32}};
    for (const auto& k : kCases) {
        TextCtx t(k.ratio);
        tvrScale(t.ctx, k.scale, k.scale);
        TVRbackendText rec{};
        // The callback writes no vertices, because only the size and inverse scale filled in
        // before it runs are of interest. 16 is the size a new context starts with.
        tvrBackendText(
            t.ctx, "x", nullptr, &rec, [](const char*, int, TVRbackendText*, TVRvertex*) { return 0; }, 0, 0);
        EXPECT_NEAR(rec.size, k.size, 1e-3) << k.scale << " " << k.ratio;
        // The inverse scale takes the size back to user units, so that laying out at the rounded
        // size does not change how large the text appears.
        EXPECT_NEAR(rec.invScale * k.size, 16, 1e-3);
    }
}

TEST(TvrText, BackendTextMarksItsPaint) {
    TextCtx t;
    TVRbackendText rec{};
    tvrFillColor(t.ctx, tvrRGBAf(0.25f, 0.5f, 0.75f, 1));
    // The callback stands for a backend that does its own text layout. It receives the text with
    // its length, worked out here from the terminator as the end is null, and the record, and it
    // returns how many vertices it wrote.
    float r = tvrBackendText(
        t.ctx, "abc", nullptr, &rec,
        [](const char* s, int len, TVRbackendText* r, TVRvertex* v) {
            EXPECT_EQ(len, 3);
            EXPECT_EQ(std::string(s, len), "abc");
            for (int i = 0; i < 3; i++)
                v[i] = TVRvertex{r->x + i, r->y, {}, {}, 0, 0};
            return 3;
        },
        4, 5);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(t.backend.calls.size(), 1u);
    // The reserved field set to 1 tells this paint from an ordinary one. The image field then
    // carries the font id and not an atlas image, so a backend has to look at the mark first.
    EXPECT_EQ(t.backend.calls[0].paint.reserved, 1);
    EXPECT_EQ(t.backend.calls[0].paint.image, t.font);
    EXPECT_EQ(t.backend.calls[0].verts.size(), 3u);
    EXPECT_FLOAT_EQ(rec.innerColor.b, 0.75f);
    EXPECT_EQ(rec.x, 4);
}

TEST(TvrText, GlyphPositionsStopAtMalformedUtf8) {
    TextCtx t;
    GlyphPosition pos[16];
    EXPECT_EQ(tvrTextGlyphPositions(t.ctx, 0, 0, "abcd", nullptr, pos, 16), 4);
    EXPECT_LT(pos[0].x, pos[1].x);
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, c and d would become part of the escape. Layout ends at the bad byte, so "cd" gets no
    // positions although it is valid.
    EXPECT_EQ(tvrTextGlyphPositions(t.ctx, 0, 0,
                                    "ab\xff"
                                    "cd",
                                    nullptr, pos, 16),
              2);
    EXPECT_EQ(tvrTextGlyphPositions(t.ctx, 0, 0, "ab\xe4\xb8", nullptr, pos, 16), 2); // cut sequence
    // Here the room for positions is the limit: four characters, two entries.
    EXPECT_EQ(tvrTextGlyphPositions(t.ctx, 0, 0, "abcd", nullptr, pos, 2), 2);
    tvrBeginFrame(t.ctx, 10, 10);
    tvrText(t.ctx, 0, 10,
            "ab\xc0\xaf"
            "cd",
            nullptr); // overlong form
    // Drawing stops at the same kind of byte as measuring: two glyphs, "a" and "b", make four
    // triangles.
    EXPECT_EQ(t.triangles(), 4);
}

TEST(TvrText, TextBoxWithoutHorizontalAlignmentDrawsNothing) {
    TextCtx t;
    // Setting only a vertical flag leaves no horizontal one, and a text box places its rows by the
    // horizontal flag. With none set the rows are skipped.
    tvrTextAlign(t.ctx, TVR_ALIGN_TOP);
    tvrTextBox(t.ctx, 0, 0, 1000, "abc\ndef", nullptr);
    EXPECT_EQ(t.triangles(), 0);
    tvrTextAlign(t.ctx, TVR_ALIGN_LEFT | TVR_ALIGN_TOP);
    tvrTextBox(t.ctx, 0, 0, 1000, "abc\ndef", nullptr);
    // Six letters in two rows, two triangles each; the newline draws nothing.
    EXPECT_EQ(t.triangles(), 12);
    // The box may change the alignment while it draws its rows but has to put the caller's back.
    EXPECT_EQ(tvr__getState(t.ctx)->textAlign, TVR_ALIGN_LEFT | TVR_ALIGN_TOP);
    float b[4];
    tvrTextBoxBounds(t.ctx, 0, 0, 1000, "abc\ndef", nullptr, b);
    float lineh = 0;
    tvrTextMetrics(t.ctx, nullptr, nullptr, &lineh, nullptr);
    EXPECT_GT(b[3] - b[1], lineh);
    EXPECT_LT(b[3] - b[1], 2 * lineh);
}

TEST(FstStash, SizesClampInsteadOfWrapping) {
    struct Case {
        float size;
        short isize;
    };
    // Sizes are kept as tenths of a pixel in a short, so 16 becomes 160 and 3276.7 is the largest
    // that fits. 5000 would be 50000 and wrap to a negative number; it is held at 32767 instead.
    // NaN has no order to clamp by and becomes 0.
    const Case kCases[] = {{16, 160}, {3276.7f, 32767}, {5000, 32767}, {1e30f, 32767}, {-5, -50}, {NAN, 0}};
    for (const auto& k : kCases)
        EXPECT_EQ(fst__isize(k.size), k.isize) << k.size;
    TextCtx t;
    // The same through the public call: an oversized font still measures as large text and does
    // not turn negative or vanish.
    tvrFontSize(t.ctx, 5000);
    EXPECT_GT(tvrTextBounds(t.ctx, 0, 0, "ab", nullptr, nullptr), 1000);
}

TEST(FstStash, GlyphCacheRules) {
    TextCtx t;
    FSTcontext* s = t.ctx->glyphStash;
    FSTfont* f = s->fonts[t.font];
    // The size is in tenths, so 160 is 16 pixels; the next argument is the blur. The last one says
    // whether the caller needs the bitmap or just the metrics.
    FSTglyph* g = fst__getGlyph(s, f, 'A', 160, 0, FST_GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x0, 2); // right of the white rectangle
    EXPECT_EQ(g->y0, 0);
    // A size of 1 is a tenth of a pixel, too small to rasterize, so the caller must be ready for a
    // null result.
    EXPECT_EQ(fst__getGlyph(s, f, 'A', 1, 0, FST_GLYPH_BITMAP_REQUIRED), nullptr);
    FSTglyph* blurred = fst__getGlyph(s, f, 'B', 160, 30, FST_GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(blurred, nullptr);
    // A blur of 30 is cut to 20 before the cache is searched and the record stored. Asking for 20
    // therefore finds the same record and does not make a second one.
    EXPECT_EQ(blurred->blur, 20);
    EXPECT_EQ(fst__getGlyph(s, f, 'B', 160, 20, FST_GLYPH_BITMAP_OPTIONAL), blurred);
    // An optional lookup makes a record without a bitmap, a required one later gives it one.
    FSTglyph* c = fst__getGlyph(s, f, 'C', 160, 0, FST_GLYPH_BITMAP_OPTIONAL);
    ASSERT_NE(c, nullptr);
    // x0 of -1 marks a record that has metrics but no place in the atlas yet.
    EXPECT_EQ(c->x0, -1);
    int n = f->nglyphs;
    c = fst__getGlyph(s, f, 'C', 160, 0, FST_GLYPH_BITMAP_REQUIRED);
    EXPECT_GE(c->x0, 0);
    // The bitmap is added to the existing record; a second one with the same key would make later
    // lookups ambiguous.
    EXPECT_EQ(f->nglyphs, n);
}

TEST(FstStash, DirectLookupsFindTheCachedRecords) {
    // Code points below 128 are found through small tables for the last two sizes; three sizes in turn take the
    // tables over again and again. Every lookup must give the one record of its code point, size and blur.
    TextCtx t;
    FSTcontext* s = t.ctx->glyphStash;
    FSTfont* f = s->fonts[t.font];
    // The slow but plain search that the fast path is held against: it goes through the records in
    // order and compares the whole key.
    auto scan = [f](unsigned int cp, short size, short blur) -> FSTglyph* {
        for (int i = 0; i < f->nglyphs; i++)
            if (f->glyphs[i].codepoint == cp && f->glyphs[i].size == size && f->glyphs[i].blur == blur)
                return &f->glyphs[i];
        return nullptr;
    };
    // Sizes and blurs are paired by index, so there are three combinations: 140 and 160 without
    // blur and 200 with blur 3.
    const short sizes[] = {140, 160, 200};
    const short blurs[] = {0, 0, 3};
    // The last two code points are above 127 and cannot use the small tables, so both ways of
    // finding a record are covered.
    const unsigned int cps[] = {'a', 'b', 'Z', ' ', '~', 0xe9, 0x4e2d};
    for (int round = 0; round < 3; round++)
        for (int k = 0; k < 3; k++)
            for (unsigned int cp : cps) {
                // In the first round 'b' is made without a bitmap. Later rounds ask for one, which
                // checks that a record found through the tables is still completed when needed.
                int option = round == 0 && cp == 'b' ? FST_GLYPH_BITMAP_OPTIONAL : FST_GLYPH_BITMAP_REQUIRED;
                FSTglyph* g = fst__getGlyph(s, f, cp, sizes[k], blurs[k], option);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g, scan(cp, sizes[k], blurs[k])) << cp << " at " << sizes[k];
                if (option == FST_GLYPH_BITMAP_REQUIRED) {
                    EXPECT_GE(g->x0, 0) << cp << " at " << sizes[k];
                }
            }
    EXPECT_EQ(f->nglyphs, 3 * 7); // no record made twice
    // Dropped records are not found any more: an atlas reset and a fallback reset make them again.
    ASSERT_TRUE(fstResetAtlas(s, 512, 512));
    // The reset empties the record list even though the atlas size stays the same. A table entry
    // left over from before would point at a record that no longer belongs to 'b', hence the
    // checks of both the count and the code point.
    FSTglyph* a = fst__getGlyph(s, f, 'b', 160, 0, FST_GLYPH_BITMAP_REQUIRED);
    EXPECT_EQ(f->nglyphs, 1);
    EXPECT_EQ(a, &f->glyphs[0]);
    EXPECT_EQ(a->codepoint, (unsigned int)'b');
    EXPECT_EQ(fst__getGlyph(s, f, 'a', 160, 0, FST_GLYPH_BITMAP_OPTIONAL), &f->glyphs[1]);
    // Changing the fallbacks can change which face supplies a glyph, so the font's records are
    // dropped here as well and the count starts again at 1.
    fstResetFallbackFont(s, t.font);
    FSTglyph* z = fst__getGlyph(s, f, 'Z', 160, 0, FST_GLYPH_BITMAP_OPTIONAL);
    EXPECT_EQ(f->nglyphs, 1);
    EXPECT_EQ(z->codepoint, (unsigned int)'Z');
    EXPECT_EQ(fst__getGlyph(s, f, 'b', 160, 0, FST_GLYPH_BITMAP_OPTIONAL)->codepoint, (unsigned int)'b');
    EXPECT_EQ(f->nglyphs, 2);
}

TEST(FstStash, FallbackFacesAndNames) {
    TextCtx t;
    std::string longName(300, 'n');
    // Names are cut to 255 characters, leaving the terminator; the long name does not make loading
    // fail.
    int second = tvrCreateFont(t.ctx, longName.c_str(), kDejaVu);
    ASSERT_GE(second, 0);
    EXPECT_EQ(strlen(t.ctx->glyphStash->fonts[second]->name), 255u);
    EXPECT_EQ(tvrFindFont(t.ctx, "sans"), t.font);
    EXPECT_EQ(tvrFindFont(t.ctx, nullptr), -1);
    EXPECT_EQ(tvrAddFallbackFontId(t.ctx, t.font, -1), 0);
    // A font takes 20 fallbacks. The same face may be added repeatedly and takes a place each
    // time, so the 21st is refused because the list is full and not as a duplicate.
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(tvrAddFallbackFontId(t.ctx, t.font, second), 1);
    EXPECT_EQ(tvrAddFallbackFontId(t.ctx, t.font, second), 0);
    tvrResetFallbackFonts(t.ctx, "sans");
    EXPECT_EQ(t.ctx->glyphStash->fonts[t.font]->nfallbacks, 0);
    if (!exists(kCjk))
        GTEST_SKIP() << "no CJK face installed (Debian package fonts-wqy-microhei)";
    int cjk = tvrCreateFontAtIndex(t.ctx, "cjk", kCjk, 0);
    ASSERT_GE(cjk, 0);
    // The collection has no face 9, and the index is checked against the file rather than replaced
    // by another face.
    EXPECT_EQ(tvrCreateFontAtIndex(t.ctx, "cjk9", kCjk, 9), -1);
    // The second DejaVu is put ahead of the CJK face on purpose: it lacks the character too, so
    // the search has to go past a fallback that cannot help.
    tvrAddFallbackFontId(t.ctx, t.font, second);
    tvrAddFallbackFontId(t.ctx, t.font, cjk);
    FSTcontext* s = t.ctx->glyphStash;
    FSTglyph* g = fst__getGlyph(s, s->fonts[t.font], 0x4E2D, 160, 0, FST_GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    // The record belongs to the base font, but its glyph index is that of the face that supplied
    // the outline. It means nothing without knowing that face.
    EXPECT_EQ(g->index, stbtt_FindGlyphIndex(&s->fonts[cjk]->font, 0x4E2D));
    EXPECT_NE(g->index, 0);
}

TEST(FstStash, SkylineAtlasPacking) {
    FSTparams p{};
    p.width = 64;
    p.height = 32;
    p.flags = FST_ZERO_TOPLEFT;
    FSTcontext* s = fstCreateInternal(&p);
    ASSERT_NE(s, nullptr);
    int x, y;
    // The white rectangle takes the 2 x 2 corner at the origin, so this one covers x 2 to 12 and
    // leaves 2 rows free below it.
    ASSERT_EQ(fst__atlasAddRect(s->atlas, 10, 30, &x, &y), 1);
    EXPECT_EQ(x, 2); // after the white rectangle
    EXPECT_EQ(y, 0);
    ASSERT_EQ(fst__atlasAddRect(s->atlas, 52, 32, &x, &y), 1); // reaches the bottom: only from a narrower node
    EXPECT_EQ(x, 12);
    // What is left is a column 2 wide under the white rectangle and 2 rows under the first one. A
    // 3 x 3 rectangle at x = 0 would have to start at y = 30 and end at 33, past the height of 32.
    EXPECT_EQ(fst__atlasAddRect(s->atlas, 3, 3, &x, &y), 0);
    // Two wide fits the column under the white rectangle exactly, directly after its 2 rows.
    ASSERT_EQ(fst__atlasAddRect(s->atlas, 2, 1, &x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    // Wider than the atlas, and then with no width at all: both are refused without changing the
    // packing.
    EXPECT_EQ(fst__atlasAddRect(s->atlas, 65, 1, &x, &y), 0);
    EXPECT_EQ(fst__atlasAddRect(s->atlas, 0, 1, &x, &y), 0);
    fstDeleteInternal(s);
}

TEST(FstStash, RejectsMalformedFontData) {
    std::vector<unsigned char> good = readFile(kDejaVu);
    ASSERT_GT(good.size(), 1000u);
    uint32_t glyfOff, glyfLen, locaOff, locaLen, headOff, headLen;
    ASSERT_TRUE(table(good, "glyf", &glyfOff, &glyfLen));
    ASSERT_TRUE(table(good, "loca", &locaOff, &locaLen));
    ASSERT_TRUE(table(good, "head", &headOff, &headLen));
    // This field of head gives the format of loca: zero means 16-bit entries holding half the
    // offset, anything else 32-bit entries holding the offset itself.
    bool longLoca = be16(&good[headOff + 50]) != 0;
    auto locaAt = [&](const std::vector<unsigned char>& d, int g) -> uint32_t {
        return longLoca ? be32(&d[locaOff + 4 * g]) : 2u * be16(&d[locaOff + 2 * g]);
    };

    struct Case {
        const char* name;
        std::vector<unsigned char> data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"tag only", {0, 1, 0, 0}});
    cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + 1000)});
    {
        auto d = good;
        // Records start at byte 12 and the offset is 8 bytes into a record. This is its top byte,
        // so the offset becomes at least 0xff000000.
        d[12 + 8] = 0xff; // first table's offset far beyond the file
        cases.push_back({"table beyond file", d});
    }
    {
        // A collection tag, a version and a count of 0x7fffffff faces, with no face offsets after
        // it. The count must not be believed without the bytes to back it.
        std::vector<unsigned char> d = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0x7f, 0xff, 0xff, 0xff};
        cases.push_back({"collection header only", d});
    }
    {
        auto d = good;
        // A loca entry past the end of glyf.
        if (longLoca) {
            d[locaOff + 4 * 5] = 0x7f;
        } else {
            d[locaOff + 2 * 5] = 0xff;
            d[locaOff + 2 * 5 + 1] = 0xff;
        }
        cases.push_back({"loca beyond glyf", d});
    }
    {
        // A composite glyph whose first component is itself.
        auto d = good;
        // loca has one entry more than there are glyphs, so that the last glyph has an end as
        // well.
        int numGlyphs = (int)(longLoca ? locaLen / 4 : locaLen / 2) - 1;
        for (int g = 0; g < numGlyphs; g++) {
            uint32_t a = locaAt(d, g), b = locaAt(d, g + 1);
            // Equal neighbouring entries mean a glyph without an outline, which has no header to
            // read. A negative contour count marks a composite.
            if (b > a && (int16_t)be16(&d[glyfOff + a]) < 0) {
                // A glyph header is 10 bytes and a component starts with 2 bytes of flags, so its
                // glyph index is at bytes 12 and 13. Writing the glyph's own number there makes a
                // reader that follows components recurse without end.
                d[glyfOff + a + 12] = (unsigned char)(g >> 8);
                d[glyfOff + a + 13] = (unsigned char)g;
                break;
            }
        }
        cases.push_back({"self-referencing composite", d});
    }
    for (auto& k : cases) {
        TextCtx t;
        // One byte more than needed, so that the empty case does not ask malloc for zero bytes,
        // which may return null.
        unsigned char* copy = (unsigned char*)malloc(k.data.size() + 1);
        if (!k.data.empty())
            memcpy(copy, k.data.data(), k.data.size());
        // The final 1 hands the buffer over to the context, so the test does not free it, though
        // the face is refused.
        EXPECT_EQ(tvrCreateFontMem(t.ctx, "bad", copy, (int)k.data.size(), 1), -1) << k.name;
    }
    TextCtx t;
    // The unpatched bytes go through the same call and load, so the refusals above come from the
    // changes and not from the way the data is passed.
    unsigned char* copy = (unsigned char*)malloc(good.size());
    memcpy(copy, good.data(), good.size());
    EXPECT_GE(tvrCreateFontMem(t.ctx, "good", copy, (int)good.size(), 1), 0);
}

TEST(TvrText, TinyFaceMetricsTakeTheSizeAsEmWhenMeasuring) {
    std::string path = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/seeds/tiny.ttf";
    TextCtx t;
    int tiny = tvrCreateFont(t.ctx, "tiny", path.c_str());
    ASSERT_GE(tiny, 0);
    tvrFontFaceId(t.ctx, tiny);
    tvrFontSize(t.ctx, 16);
    float asc = 0, desc = 0, lineh = 0;
    tvrTextMetrics(t.ctx, &asc, &desc, &lineh, nullptr);
    // The face has an ascent of 0.8 and a descent of 0.2 of its em, so size 16 gives 12.8 and
    // -3.2, and 16 together.
    EXPECT_NEAR(asc, 12.8f, 1e-4);
    EXPECT_NEAR(desc, -3.2f, 1e-4);
    EXPECT_NEAR(lineh, 16.0f, 1e-4);
    // Drawn at size 16 the face spans 16 pixels from descender to ascender: 'A' (0 to 700 units) is 11.2 high.
    FSTcontext* s = t.ctx->glyphStash;
    FSTglyph* g = fst__getGlyph(s, s->fonts[tiny], 'A', 160, 0, FST_GLYPH_BITMAP_REQUIRED);
    ASSERT_NE(g, nullptr);
    // The quad has 2 pixels of padding above and below the glyph, which is taken off before
    // comparing. The tolerance allows for the box being rounded to whole pixels.
    EXPECT_NEAR((g->y1off - g->yoff) - 2 * 2, 11.2f, 1.5f);
    // The composite 'C' renders from its two parts.
    EXPECT_NE(fst__getGlyph(s, s->fonts[tiny], 'C', 160, 0, FST_GLYPH_BITMAP_REQUIRED), nullptr);
    std::string ttc = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/seeds/tiny.ttc";
    EXPECT_GE(tvrCreateFontAtIndex(t.ctx, "tinyc", ttc.c_str(), 0), 0);
    // This collection holds a single face, so index 1 is already past its end.
    EXPECT_EQ(tvrCreateFontAtIndex(t.ctx, "tinyc1", ttc.c_str(), 1), -1);
}

TEST(FstStash, RejectsWhatStbTruetypeCannotReadSafely) {
    std::vector<unsigned char> tiny =
        readFile((std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/tvr/seeds/tiny.ttf").c_str());
    ASSERT_FALSE(tiny.empty());
    uint32_t glyf, loca, cmap, len;
    ASSERT_TRUE(table(tiny, "glyf", &glyf, &len));
    ASSERT_TRUE(table(tiny, "loca", &loca, &len));
    ASSERT_TRUE(table(tiny, "cmap", &cmap, &len));
    // This face uses the 16-bit loca format, 2 bytes per glyph with the offset halved. The
    // assertion after it checks that a composite was really found, as the patches below write at
    // fixed places inside it.
    uint32_t composite = glyf + 2u * be16(&tiny[loca + 2 * 3]); // glyph 3: 'C'
    ASSERT_EQ((int16_t)be16(&tiny[composite]), -1);
    struct Case {
        const char* name;
        // A plain function pointer, so the patches cannot capture anything and get the two offsets
        // as arguments.
        void (*patch)(std::vector<unsigned char>&, uint32_t composite, uint32_t cmap);
    };
    const Case kCases[] = {
        {"component placed by matching points",
         [](std::vector<unsigned char>& d, uint32_t c, uint32_t) { d[c + 11] &= (unsigned char)~2; }},
        {"component moved out of the 16-bit range",
         [](std::vector<unsigned char>& d, uint32_t c, uint32_t) {
             // Second component's x offset (flags, glyph, dx, dy of 2 bytes each after the first 8).
             d[c + 10 + 8 + 4] = 0x7f;
             // The offset is now 0x7fff, or 32767. Adding it to a positive x coordinate gives a
             // number that 16 bits cannot hold.
             d[c + 10 + 8 + 5] = 0xff;
         }},
        {"unsupported character map format",
         [](std::vector<unsigned char>& d, uint32_t, uint32_t m) {
             // The first subtable's offset is 8 bytes into cmap, after the 4-byte header and the
             // two ids of the record, and it counts from the start of cmap. The format is the
             // subtable's first 2 bytes.
             uint32_t sub = m + be32(&d[m + 8]);
             d[sub] = 0;
             d[sub + 1] = 2;
         }},
    };
    for (const auto& k : kCases) {
        std::vector<unsigned char> d = tiny;
        k.patch(d, composite, cmap);
        FSTparams p{};
        p.width = p.height = 64;
        FSTcontext* s = fstCreateInternal(&p);
        // The 0 before the face index leaves the bytes with the vectors, so both have to outlive
        // the stash, which is deleted at the end of the loop body.
        EXPECT_EQ(fstAddFontMem(s, "x", d.data(), (int)d.size(), 0, 0), -1) << k.name;
        // The good face gets id 0 after the refused one, which shows that a failed load gives its
        // slot back.
        EXPECT_EQ(fstAddFontMem(s, "x", tiny.data(), (int)tiny.size(), 0, 0), 0) << k.name;
        fstDeleteInternal(s);
    }
}

TEST(TvrText, EmptyRangesAndEmptyRowsGoThroughTheVertexAndFlushPasses) {
    TextCtx t;
    const char* text = "abc";
    // An empty range of a non-empty string is drawn (no glyphs) and returns the pen, unlike an empty string.
    EXPECT_NEAR(tvrText(t.ctx, 10, 20, text, text), 10.0f, 1e-4f);
    EXPECT_EQ(tvrText(t.ctx, 10, 20, "", nullptr), 0.0f);
    EXPECT_EQ(t.triangles(), 0);
    // Every row of a text box whose first byte is not 0 is flushed, the empty middle row included.
    tvrTextAlign(t.ctx, TVR_ALIGN_LEFT | TVR_ALIGN_TOP);
    int before = t.ctx->drawCallCount;
    tvrTextBox(t.ctx, 0, 0, 1000, "a\n\nb", nullptr);
    // A difference is taken because the texts above may have counted too. The box has three rows,
    // hence three calls, but only "a" and "b" make quads.
    EXPECT_EQ(t.ctx->drawCallCount - before, 3);
    EXPECT_EQ(t.triangles(), 4);
}

TEST(FstStash, RecordLayouts) {
    // Exact sizes, so adding or widening a field fails here and has to be a deliberate change.
    EXPECT_EQ(sizeof(FSTglyph), 36u);
    EXPECT_EQ(sizeof(TVRvertex), 24u);
    // Fonts, their capacity and count, then the skyline atlas.
    EXPECT_LT(offsetof(FSTcontext, fonts), offsetof(FSTcontext, cfonts));
    EXPECT_LT(offsetof(FSTcontext, cfonts), offsetof(FSTcontext, nfonts));
    EXPECT_LT(offsetof(FSTcontext, nfonts), offsetof(FSTcontext, atlas));
    EXPECT_LT(offsetof(FSTcontext, atlas), offsetof(FSTcontext, verts));
}

TEST(FstStash, RefusedAtlasResetKeepsTheBitmapItDescribes) {
    TextCtx t;
    FSTcontext* s = t.ctx->glyphStash;
    struct Case {
        int w, h;
    };
    // Zero, negative and too large. After each refusal the parameters and the packer must still
    // describe the 512 x 512 bitmap in use, or later glyphs would be written at wrong places.
    for (const Case& c : {Case{0, 512}, Case{512, -1}, Case{40000, 64}}) {
        EXPECT_EQ(fstResetAtlas(s, c.w, c.h), 0);
        EXPECT_EQ(s->params.width, 512);
        EXPECT_EQ(s->atlas->width, 512);
        EXPECT_EQ(s->atlas->height, 512);
    }
    EXPECT_EQ(fstResetAtlas(s, 256, 128), 1);
    EXPECT_EQ(s->atlas->width, 256);
    EXPECT_EQ(s->params.height, 128);
}

TEST(FstStash, VerticalAlignmentPrecedence) {
    TextCtx t;
    FSTcontext* s = t.ctx->glyphStash;
    FSTfont* f = s->fonts[t.font];
    fstSetFont(s, t.font);
    fstSetSize(s, 20);
    // The font stores both values for size 1, so they are multiplied by the size; together they
    // span 20 units and desc is negative.
    const float asc = f->ascender * 20, desc = f->descender * 20;
    struct Case {
        int align;
        float offset;
    };
    // When flags are combined one of them decides: top beats bottom, middle beats baseline, and
    // baseline beats bottom. A horizontal flag alone behaves as baseline.
    const Case kCases[] = {
        {FST_ALIGN_LEFT | FST_ALIGN_BASELINE, 0},
        {FST_ALIGN_LEFT, 0},
        {FST_ALIGN_LEFT | FST_ALIGN_BOTTOM, desc},
        {FST_ALIGN_LEFT | FST_ALIGN_BOTTOM | FST_ALIGN_BASELINE, 0},
        {FST_ALIGN_LEFT | FST_ALIGN_MIDDLE | FST_ALIGN_BASELINE, (asc + desc) / 2},
        {FST_ALIGN_LEFT | FST_ALIGN_TOP | FST_ALIGN_BOTTOM, asc},
    };
    for (const Case& c : kCases) {
        fstSetAlign(s, c.align);
        float miny = 0, maxy = 0;
        fstLineBounds(s, 100, &miny, &maxy);
        // The offset moves the baseline and the line starts one ascent above it. For top the two
        // cancel and the line starts at 100; for bottom it runs from 80 to 100.
        EXPECT_NEAR(miny, 100 + c.offset - asc, 1e-3f) << c.align;
        EXPECT_NEAR(maxy - miny, 20.0f, 1e-3f) << c.align;
    }
}

namespace {

// DejaVu Sans with its kern table renamed by fontTools, or empty when python3 with fontTools is missing.
std::string gposOnlyDejaVu() {
    const std::string out = std::string(TW_TEST_BINARY_DIR) + "/DejaVuSans-gpos-only.ttf";
    const std::string script = std::string(TW_TEST_SOURCE_DIR) + "/make_gpos_only.py";
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        std::string command = std::string(python) + " '" + script + "' '" + out + "' > /dev/null 2>&1";
        // Success needs both a zero exit status and a file with content, so a file left from an
        // earlier run does not hide a failing script.
        if (std::system(command.c_str()) == 0 && exists(out.c_str()))
            return out;
    }
    return std::string();
}

} // namespace

TEST(TvrText, KernsFromGposLikeFromKern) {
    const std::string gposOnly = gposOnlyDejaVu();
    ASSERT_FALSE(gposOnly.empty()) << "python3 with fontTools is needed (scripts/setup.sh installs it)";
    std::vector<unsigned char> bytes = readFile(gposOnly.c_str());
    uint32_t off, len;
    // Makes sure that the kerning measured below can come only from GPOS.
    EXPECT_FALSE(table(bytes, "kern", &off, &len));
    ASSERT_TRUE(table(bytes, "GPOS", &off, &len));
    TextCtx t;
    int gpos = tvrCreateFont(t.ctx, "gpos", gposOnly.c_str());
    ASSERT_GE(gpos, 0);
    tvrFontSize(t.ctx, 64);
    // The pen advance of drawn text (the size is the ascender-to-descender height).
    auto advance = [&](int font, const char* text) {
        tvrFontFaceId(t.ctx, font);
        return tvrText(t.ctx, 0, 50, text, nullptr);
    };
    // Each letter is drawn alone, so no pair is kerned: the sum is what "AVAVTo" would take
    // without kerning.
    const float unkerned =
        advance(t.font, "A") * 2 + advance(t.font, "V") * 2 + advance(t.font, "T") + advance(t.font, "o");
    const float fromKern = advance(t.font, "AVAVTo");
    EXPECT_EQ(fromKern, 203);
    EXPECT_LT(fromKern, unkerned - 10);
    // Compared exactly: the same font must lay out the same whichever table its kerning is read
    // from.
    EXPECT_EQ(advance(gpos, "AVAVTo"), fromKern);

    // A GPOS whose lookup list points past the table is not read: the face keeps its kern table.
    std::vector<unsigned char> broken = readFile(kDejaVu);
    ASSERT_TRUE(table(broken, "GPOS", &off, &len));
    // Bytes 8 and 9 of the GPOS header are the offset of the lookup list, which becomes 0xFFF0.
    broken[off + 8] = 0xFF;
    broken[off + 9] = 0xF0;
    unsigned char* copy = (unsigned char*)malloc(broken.size());
    memcpy(copy, broken.data(), broken.size());
    int damaged = tvrCreateFontMem(t.ctx, "damaged", copy, (int)broken.size(), 1);
    ASSERT_GE(damaged, 0);
    EXPECT_EQ(advance(damaged, "AVAVTo"), fromKern);
}

TEST(FstStash, RememberedKerningIsTheFontsKerning) {
    TextCtx t;
    FSTcontext* s = t.ctx->glyphStash;
    FSTfont* f = s->fonts[t.font];
    fstSetFont(s, t.font);
    fstSetSize(s, 20);
    fstSetAlign(s, FST_ALIGN_LEFT | FST_ALIGN_BASELINE);
    // Every ordered pair of these: more pairs than remembered slots, so slots are taken over again and again.
    const std::string chars = "AVTWYLPFKkorvwyxe.,-'\"ajJgfi1470bcdhlmnpqstuzBCDEGHIMNOQRSUXZ23568";
    ASSERT_GT(chars.size() * chars.size(), size_t(FST_KERN_CACHE_SIZE));
    std::vector<float> first;
    // The first round records each width, the second compares with it. Since the slots are shared,
    // the second round meets both remembered pairs and pairs that were pushed out and looked up
    // again.
    for (int round = 0; round < 2; ++round) {
        size_t n = 0;
        for (char a : chars)
            for (char b : chars) {
                const char pair[3] = {a, b, 0};
                float w = fstTextBounds(s, 0, 0, pair, nullptr, nullptr);
                if (round == 0)
                    first.push_back(w);
                else
                    EXPECT_EQ(w, first[n]) << pair; // a remembered pair lays out as a looked-up one
                ++n;
            }
    }
    int filled = 0, kerned = 0;
    for (const auto& slot : f->kernCache) {
        if (slot.key == 0)
            continue;
        ++filled;
        kerned += slot.kern != 0;
        // A slot's key is the pair plus 1, so that 0 can mean an empty slot. The left glyph is in
        // the upper 16 bits: key 0x00240040 is the pair 0x0024003F, glyph 0x24 followed by 0x3F.
        unsigned int pair = slot.key - 1;
        EXPECT_EQ(slot.kern, stbtt_GetGlyphKernAdvance(&f->font, int(pair >> 16), int(pair & 0xFFFF))) << pair;
    }
    // Guards the loop above against passing with hardly any slots to compare.
    EXPECT_GT(filled, FST_KERN_CACHE_SIZE / 2);
    EXPECT_GT(kerned, 10); // pairs such as "AV" and "To" are kerned in this face
}

TEST(TvrText, CffOutlinesDraw) {
    const char* noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    ASSERT_TRUE(exists(noto)) << "fonts-noto-cjk is needed (scripts/setup.sh installs it)";
    TextCtx t;
    int cjk = tvrCreateFontAtIndex(t.ctx, "cjk", noto, 0);
    ASSERT_GE(cjk, 0);
    tvrFontFaceId(t.ctx, cjk);
    tvrFontSize(t.ctx, 32);
    tvrBeginFrame(t.ctx, 200, 100);
    tvrText(t.ctx, 5, 50, "\xe4\xb8\xad\xe6\x96\x87", nullptr);
    EXPECT_EQ(t.triangles(), 4);
    // The glyphs' atlas rectangles hold ink.
    int w = 0, h = 0;
    const unsigned char* atlas = fstGetTextureData(t.ctx->glyphStash, &w, &h);
    ASSERT_NE(atlas, nullptr);
    long ink = 0;
    for (int i = 0; i < w * h; i++)
        ink += atlas[i];
    // More than 150 fully covered pixels' worth. The 2 x 2 white rectangle can add no more than 4,
    // so the rest must come from the two glyphs.
    EXPECT_GT(ink, 255 * 150);
}

// The glyph's last point is an off-curve point starting its own contour: the outline reader must not look
// at a point after it (on the heap it read past the vertex array).
TEST(TvrText, GlyphWhoseLastPointStartsAContourStaysInItsPoints) {
    std::vector<unsigned char> face =
        readFile(TW_TEST_SOURCE_DIR "/../../fuzz/tvr/seeds/last-point-starts-contour.ttf");
    ASSERT_FALSE(face.empty());
    stbtt_fontinfo info;
    // The reader is called directly and not through the stash, so its vertex list can be looked at
    // before anything is rasterized.
    ASSERT_EQ(stbtt_InitFont(&info, face.data(), 0), 1);
    info.userdata = nullptr; // vertices from the heap, where an over-read is seen
    stbtt_vertex* vertices = nullptr;
    int count = stbtt_GetGlyphShape(&info, stbtt_FindGlyphIndex(&info, 'B'), &vertices);
    ASSERT_NE(vertices, nullptr);
    // The triangle (move, three lines), then the one-point contour starting and closing on itself.
    ASSERT_EQ(count, 6);
    // Vertices 0 to 3 are the triangle, so index 4 is the move that opens the second contour and
    // index 5 closes it.
    EXPECT_EQ(vertices[4].type, STBTT_vmove);
    EXPECT_EQ(vertices[4].x, 300);
    EXPECT_EQ(vertices[4].y, 800);
    for (int i = 0; i < count; i++) {
        // The face's own points lie within 600 x 800, so a coordinate taken from beyond the point
        // array would most likely fall outside.
        EXPECT_TRUE(vertices[i].x >= 0 && vertices[i].x <= 600) << i;
        EXPECT_TRUE(vertices[i].y >= 0 && vertices[i].y <= 800) << i;
    }
    stbtt_FreeShape(&info, vertices);
}

TEST(FstStash, RoundedAdvanceIsTheFloatFormulaForEveryValue) {
    // The quad step rounds a glyph's advance (tenths of a pixel, 16 bits) with integers; every value must give
    // what the float formula gives, negative ones and those ending in 5 included.
    int differ = 0;
    // The counter is an int because a short could not pass 32767 to end the loop.
    for (int v = -32768; v <= 32767; v++) {
        short s = (short)v;
        // The cast cuts towards zero, so negative values do not mirror positive ones: 15 gives 1.5
        // + 0.5 = 2, while -15 gives -1.5 + 0.5 = -1. Mismatches are counted so that a broken
        // formula gives one failure and not thousands.
        differ += fst__roundedAdvance(s) != (int)(s / 10.0f + 0.5f);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(fst__roundedAdvance(15), 2);
    EXPECT_EQ(fst__roundedAdvance(14), 1);
    EXPECT_EQ(fst__roundedAdvance(-15), -1);
    EXPECT_EQ(fst__roundedAdvance(-16), -1);
}
