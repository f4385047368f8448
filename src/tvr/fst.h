// The glyph stash of the vector renderer: faces, a glyph cache keyed by code point, size and blur,
// one alpha atlas packed by a skyline packer, quads, UTF-8 iteration and measuring.
// A stash belongs to one renderer context and one thread.
#pragma once

#include <stddef.h>

#include <stb_truetype.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FST_INVALID -1
#define FST_SCRATCH_BUF_SIZE 96000
#define FST_HASH_LUT_SIZE 256
#define FST_KERN_CACHE_SIZE 1024
#define FST_DIRECT_GLYPHS 128
#define FST_INIT_FONTS 4
#define FST_INIT_GLYPHS 256
#define FST_INIT_ATLAS_NODES 256
#define FST_VERTEX_COUNT 1024
#define FST_MAX_STATES 20
#define FST_MAX_FALLBACKS 20
// Set in a code point given to the glyph lookup: the rest is a glyph index of the font.
#define FST_GLYPH_INDEX 0x80000000u

enum FSTflags { FST_ZERO_TOPLEFT = 1, FST_ZERO_BOTTOMLEFT = 2 };

enum FSTalign {
    FST_ALIGN_LEFT = 1 << 0,
    FST_ALIGN_CENTER = 1 << 1,
    FST_ALIGN_RIGHT = 1 << 2,
    FST_ALIGN_TOP = 1 << 3,
    FST_ALIGN_MIDDLE = 1 << 4,
    FST_ALIGN_BOTTOM = 1 << 5,
    FST_ALIGN_BASELINE = 1 << 6,
};

enum FSTglyphBitmap { FST_GLYPH_BITMAP_OPTIONAL = 1, FST_GLYPH_BITMAP_REQUIRED = 2 };

enum FSTerrorCode { FST_ATLAS_FULL = 1, FST_SCRATCH_FULL = 2, FST_STATES_OVERFLOW = 3, FST_STATES_UNDERFLOW = 4 };

typedef struct FSTparams {
    int width, height;
    unsigned char flags;
    void* userPtr;
    int (*renderCreate)(void* uptr, int width, int height);
    int (*renderResize)(void* uptr, int width, int height);
    void (*renderUpdate)(void* uptr, int* rect, const unsigned char* data);
    void (*renderDraw)(void* uptr, const float* verts, const float* tcoords, const unsigned int* colors, int nverts);
    void (*renderDelete)(void* uptr);
    int oversampleX;
    int oversampleY;
} FSTparams;

typedef struct FSTquad {
    float x0, y0, s0, t0;
    float x1, y1, s1, t1;
} FSTquad;

typedef struct FSTtextIter {
    float x, y, nextx, nexty, scale, spacing;
    unsigned int codepoint;
    short isize, iblur;
    struct FSTfont* font;
    int prevGlyphIndex;
    const char* str;
    const char* next;
    const char* end;
    unsigned int utf8state;
    int bitmapOption;
    int hasBitmap; // the last glyph stepped over has its bitmap in the atlas
} FSTtextIter;

typedef struct FSTglyph {
    unsigned int codepoint;
    int index;
    int next;
    short size, blur;
    short x0, y0, x1, y1;
    short xadv, xoff, yoff;
    short x1off, y1off;
} FSTglyph;

typedef struct FSTfont {
    stbtt_fontinfo font;
    char name[256];
    unsigned char* data;
    int dataSize;
    unsigned char freeData;
    float ascender;
    float descender;
    float lineh;
    int fh;
    int unitsPerEm;
    FSTglyph* glyphs;
    int cglyphs;
    int nglyphs;
    int lut[FST_HASH_LUT_SIZE];
    int fallbacks[FST_MAX_FALLBACKS];
    int nfallbacks;
    // Bit k: fallbacks[k] came from the missing-glyph callback, and its glyphs take this font's em size (those of
    // the other fallbacks are scaled by their own height).
    unsigned int fallbackEm;
    // Table offsets checked when the face was added (the stash reads them directly).
    int hmtx;
    int numberOfHMetrics;
    int numGlyphs;
    // Kerning of recent glyph pairs (the pair lookups of the font's tables cost more than the rest of laying
    // out a glyph): key (previous << 16 | glyph) + 1, 0 when empty; the value in font units.
    // Two ways per set: a pair's slots are 2·set and 2·set + 1, the more recent first.
    struct {
        unsigned int key;
        int kern;
    } kernCache[FST_KERN_CACHE_SIZE];
    // Glyph records of the code points below FST_DIRECT_GLYPHS at the two sizes and blurs met last, found without
    // the hash chains: record index or -1. `directNext` is the table the next other size takes over.
    struct {
        short size, blur;
        int glyph[FST_DIRECT_GLYPHS];
    } direct[2];
    int directNext;
} FSTfont;

typedef struct FSTstate {
    int font;
    int align;
    float size;
    unsigned int color;
    float blur;
    float spacing;
} FSTstate;

typedef struct FSTatlasNode {
    short x, y, width;
} FSTatlasNode;

typedef struct FSTatlas {
    int width, height;
    FSTatlasNode* nodes;
    int nnodes;
    int cnodes;
} FSTatlas;

typedef struct FSTcontext {
    FSTparams params;
    float itw, ith;
    unsigned char* texData;
    int dirtyRect[4];
    FSTfont** fonts;
    int cfonts;
    int nfonts;
    FSTatlas* atlas;
    float verts[FST_VERTEX_COUNT * 2];
    float tcoords[FST_VERTEX_COUNT * 2];
    unsigned int colors[FST_VERTEX_COUNT];
    int nverts;
    unsigned char* scratch;
    int nscratch;
    FSTstate states[FST_MAX_STATES];
    int nstates;
    void (*handleError)(void* uptr, int error, int val);
    void* errorUptr;
    // Set by the last glyph lookup when its bitmap found no room in the atlas.
    int atlasFull;
    // Asked for a code point that neither a font nor its fallbacks have: the index of a font that has it (added
    // to the font's fallbacks), or FST_INVALID.
    int (*missingGlyph)(void* uptr, int font, unsigned int codepoint);
    void* missingUptr;
} FSTcontext;

FSTcontext* fstCreateInternal(const FSTparams* params);
void fstDeleteInternal(FSTcontext* stash);
void fstSetErrorCallback(FSTcontext* stash, void (*callback)(void* uptr, int error, int val), void* uptr);
void fstSetMissingGlyphCallback(FSTcontext* stash, int (*callback)(void* uptr, int font, unsigned int codepoint),
                                void* uptr);

int fstAddFont(FSTcontext* stash, const char* name, const char* path, int fontIndex);
int fstAddFontMem(FSTcontext* stash, const char* name, unsigned char* data, int dataSize, int freeData, int fontIndex);
int fstGetFontByName(FSTcontext* stash, const char* name);
int fstAddFallbackFont(FSTcontext* stash, int base, int fallback);
void fstResetFallbackFont(FSTcontext* stash, int base);
// The font that draws the code point for text in font: itself, one of its fallbacks, or the one the missing-glyph
// callback finds (then added to its fallbacks); FST_INVALID when none has it.
int fstFaceFor(FSTcontext* stash, int font, unsigned int codepoint);

void fstPushState(FSTcontext* stash);
void fstPopState(FSTcontext* stash);
void fstClearState(FSTcontext* stash);
void fstSetSize(FSTcontext* stash, float size);
void fstSetColor(FSTcontext* stash, unsigned int color);
void fstSetSpacing(FSTcontext* stash, float spacing);
void fstSetBlur(FSTcontext* stash, float blur);
void fstSetAlign(FSTcontext* stash, int align);
void fstSetFont(FSTcontext* stash, int font);

float fstTextBounds(FSTcontext* stash, float x, float y, const char* string, const char* end, float* bounds);
void fstLineBounds(FSTcontext* stash, float y, float* miny, float* maxy);
void fstVertMetrics(FSTcontext* stash, float* ascender, float* descender, float* lineh);

int fstTextIterInit(FSTcontext* stash, FSTtextIter* iter, float x, float y, const char* string, const char* end,
                    int bitmapOption);
int fstTextIterNext(FSTcontext* stash, FSTtextIter* iter, FSTquad* quad);

const unsigned char* fstGetTextureData(FSTcontext* stash, int* width, int* height);
int fstValidateTexture(FSTcontext* stash, int* dirty);
int fstResetAtlas(FSTcontext* stash, int width, int height);

// Internal steps, visible for tests.
FSTglyph* fst__getGlyph(FSTcontext* stash, FSTfont* font, unsigned int codepoint, short isize, short iblur,
                        int bitmapOption);
void fst__getQuad(FSTcontext* stash, FSTfont* font, int prevGlyphIndex, FSTglyph* glyph, float scale, float spacing,
                  float* x, float* y, FSTquad* q);
// A glyph's advance in whole pixels from its tenths: (int)(xadv / 10.0f + 0.5f).
int fst__roundedAdvance(short xadv);
int fst__atlasAddRect(FSTatlas* atlas, int rw, int rh, int* rx, int* ry);
// Advance and side bearing (font units) and the bitmap box of a glyph at the given (oversampled) scales.
int fst__tt_buildGlyphBitmap(FSTfont* font, int glyph, float scaleX, float scaleY, int* advance, int* lsb, int* x0,
                             int* y0, int* x1, int* y1);
// One pass of the glyph blur: fst__blurRows runs down every column, fst__blurCols along every row.
void fst__blurRows(unsigned char* dst, int w, int h, int dstStride, int alpha);
void fst__blurCols(unsigned char* dst, int w, int h, int dstStride, int alpha);
// 16-bit size in tenths of a pixel, clamped rather than wrapped.
short fst__isize(float size);
// Checks the table directory and the tables the stash and stb_truetype read against the byte count.
int fst__checkFontData(const unsigned char* data, int dataSize, int offset);
// stb_truetype's allocator: the stash's scratch buffer when the face belongs to a stash, the heap otherwise.
void* fst__tmpalloc(size_t size, void* up);
void fst__tmpfree(void* ptr, void* up);

#ifdef __cplusplus
}
#endif
