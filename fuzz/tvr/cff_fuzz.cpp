// Fuzz harness of the CFF structure check and of stb_truetype's CFF outlines behind it, through the glyph
// stash. The input is a big-endian glyph count and a CFF table; the harness wraps them in an OpenType face
// whose cmap maps U+4E00 + i to glyph i, then measures and draws the first glyphs.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tvr/fst.h"
#include "FuzzStash.h"
#include "tvr/fst_tables.h"

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xffff);
}

struct TableData {
    const char* tag;
    std::vector<uint8_t> bytes;
};

} // namespace

// The OpenType face the harness draws from (the replay tests build faces with it too).
std::vector<uint8_t> cffFuzzBuildFace(int numGlyphs, const uint8_t* cff, size_t cffSize) {
    std::vector<TableData> tables;
    std::vector<uint8_t> cffBytes(cff, cff + cffSize);
    tables.push_back({"CFF ", cffBytes});
    // cmap: one format 4 subtable, U+4E00 … U+4E00 + n - 1 to glyphs 0 … n - 1.
    std::vector<uint8_t> cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    uint32_t last = 0x4E00 + (uint32_t)numGlyphs - 1;
    put16(cmap, 4);
    put16(cmap, 16 + 16);
    put16(cmap, 0);
    put16(cmap, 4); // two segments
    put16(cmap, 4);
    put16(cmap, 1);
    put16(cmap, 0);
    put16(cmap, last);
    put16(cmap, 0xFFFF);
    put16(cmap, 0);
    put16(cmap, 0x4E00);
    put16(cmap, 0xFFFF);
    put16(cmap, (uint32_t)(0x10000 - 0x4E00) & 0xffff);
    put16(cmap, 1);
    put16(cmap, 0);
    put16(cmap, 0);
    tables.push_back({"cmap", cmap});
    std::vector<uint8_t> head(54, 0);
    head[18] = 0x03; // 1000 units per em
    head[19] = 0xE8;
    tables.push_back({"head", head});
    std::vector<uint8_t> hhea(36, 0);
    hhea[4] = 0x03; // ascent 880
    hhea[5] = 0x70;
    hhea[6] = 0xFF; // descent -120
    hhea[7] = 0x88;
    hhea[35] = 1; // one long metric
    tables.push_back({"hhea", hhea});
    std::vector<uint8_t> hmtx;
    put16(hmtx, 1000);
    put16(hmtx, 0);
    for (int g = 1; g < numGlyphs; g++)
        put16(hmtx, 0);
    tables.push_back({"hmtx", hmtx});
    std::vector<uint8_t> maxp;
    put32(maxp, 0x5000);
    put16(maxp, (uint32_t)numGlyphs);
    tables.push_back({"maxp", maxp});

    std::vector<uint8_t> face;
    put32(face, 0x4F54544F); // "OTTO"
    put16(face, (uint32_t)tables.size());
    put16(face, 0);
    put16(face, 0);
    put16(face, 0);
    uint32_t offset = 12 + 16 * (uint32_t)tables.size();
    for (const auto& t : tables) {
        face.insert(face.end(), t.tag, t.tag + 4);
        put32(face, 0);
        put32(face, offset);
        put32(face, (uint32_t)t.bytes.size());
        offset += ((uint32_t)t.bytes.size() + 3) & ~3u;
    }
    for (const auto& t : tables) {
        face.insert(face.end(), t.bytes.begin(), t.bytes.end());
        while (face.size() % 4)
            face.push_back(0);
    }
    return face;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    int numGlyphs = (data[0] << 8) | data[1];
    if (numGlyphs == 0 || numGlyphs > 0x1000)
        return 0;
    std::vector<uint8_t> face = cffFuzzBuildFace(numGlyphs, data + 2, size - 2);
    FSTcontext* stash = makeFuzzStash(256);
    if (stash == nullptr)
        return 0;
    // The face's bytes in an allocation of their own size, so that reads past them are caught.
    unsigned char* copy = (unsigned char*)malloc(face.size());
    memcpy(copy, face.data(), face.size());
    int font = fstAddFontMem(stash, "fuzz", copy, (int)face.size(), 1, 0);
    if (font >= 0) {
        std::string text;
        int n = numGlyphs < 48 ? numGlyphs : 48;
        for (int g = 0; g < n; g++) {
            uint32_t cp = 0x4E00 + (uint32_t)g; // three UTF-8 bytes
            text += (char)(0xE0 | (cp >> 12));
            text += (char)(0x80 | ((cp >> 6) & 0x3F));
            text += (char)(0x80 | (cp & 0x3F));
        }
        fstSetFont(stash, font);
        for (float px : {12.0f, 40.0f}) {
            fstSetSize(stash, px);
            float bounds[4];
            fstTextBounds(stash, 0, 0, text.c_str(), nullptr, bounds);
            FSTtextIter iter;
            FSTquad q;
            if (fstTextIterInit(stash, &iter, 10, 10, text.c_str(), nullptr, FST_GLYPH_BITMAP_REQUIRED))
                while (fstTextIterNext(stash, &iter, &q)) {
                }
            fstResetAtlas(stash, 256, 256);
        }
    }
    fstDeleteInternal(stash);
    return 0;
}
