// Text in the vector renderer: fonts, glyph vertices, measuring, line breaking and the atlas images.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "tvr/fst.h"
#include "tvr/tvr.h"
#include "tvr/tvr_internal.h"
#include "tvr/tvr_log.h"

// Draws and measures text by walking strings through the glyph stash, which packs glyph bitmaps
// into one atlas bitmap at a time. A string walk copies the font settings of the current render
// state into the stash, scaled by the transform, and divides its results by that scale afterwards.
// Drawn glyphs become six vertices each in the context's temporary vertex array; the changed part
// of the atlas is uploaded and the triangles go to the backend. When the atlas is full, the
// vertices gathered so far are drawn before the next atlas image takes over, because one batch
// refers to one image. Ready-placed glyphs skip the string walk, and tvrBackendText leaves the
// making of vertices to a callback.
extern "C" TVRvertex* tvr__allocTempVertsExt(TVRcontext* ctx, int nverts);

namespace {

// Classes used by row breaking: a run of TVR_CHAR wraps as a whole word, while a row may also
// break right before a TVR_CJK_CHAR.
enum CodepointType { TVR_SPACE, TVR_NEWLINE, TVR_CHAR, TVR_CJK_CHAR };

// Rounds to the nearest multiple of d for values of zero and above: with d = 0.01, 1.234 becomes
// 123.9, is cut to 123 and gives 1.23. The cast needs a / d to fit an int, which the cap in
// fontScale ensures.
float quantize(float a, float d) {
    return ((int)(a / d + 0.5f)) * d;
}

// Stash units per view unit: the mean length of the transform's two axes times the pixel ratio.
// Rotation leaves it unchanged, and a scale of 2 by 1 gives 1.5. Rounding to hundredths lets
// nearly equal zoom levels ask for the same glyph sizes. A mean below 0.005 rounds to 0.
float fontScale(TVRcontext* ctx) {
    // Scales of 4 and above are capped, and stay clear of the integer rounding below.
    const float* t = tvr__getState(ctx)->transform;
    float sx = sqrtf(t[0] * t[0] + t[1] * t[1]);
    float sy = sqrtf(t[2] * t[2] + t[3] * t[3]);
    float avg = (sx + sy) * 0.5f;
    if (!(avg < 4.0f))
        return 4.0f * ctx->pixelRatio; // also a NaN scale
    return quantize(avg, 0.01f) * ctx->pixelRatio;
}

// Loads the current text settings into the stash, which keeps them for later calls. Every string
// walk has to do this first, or it would measure with whatever the previous caller left. Lengths
// are multiplied by scale, so positions given to the stash must be too.
void setStashState(TVRcontext* ctx, float scale) {
    TVRrenderState* state = tvr__getState(ctx);
    fstSetSize(ctx->glyphStash, state->fontSize * scale);
    fstSetSpacing(ctx->glyphStash, state->letterSpacing * scale);
    fstSetBlur(ctx->glyphStash, state->fontBlur * scale);
    fstSetAlign(ctx->glyphStash, state->textAlign);
    fstSetFont(ctx->glyphStash, state->fontId);
}

void textVertex(TVRvertex* vtx, float x, float y, float u, float v, const unsigned char* inner,
                const unsigned char* outer) {
    vtx->x = x;
    vtx->y = y;
    memcpy(vtx->innerRGBA, inner, 4);
    memcpy(vtx->outerRGBA, outer, 4);
    vtx->u = u;
    vtx->v = v;
}

// The two triangles of a glyph's quad: corners c (x, y pairs: top left, top right, bottom right, bottom left).
void glyphVertices(TVRvertex* v, const float* c, const FSTquad& q, const unsigned char* inner,
                   const unsigned char* outer) {
    // Both triangles share the diagonal from top left to bottom right and have the same winding:
    // top left, bottom right, top right, then top left, bottom left, bottom right.
    textVertex(&v[0], c[0], c[1], q.s0, q.t0, inner, outer);
    textVertex(&v[1], c[4], c[5], q.s1, q.t1, inner, outer);
    textVertex(&v[2], c[2], c[3], q.s1, q.t0, inner, outer);
    textVertex(&v[3], c[0], c[1], q.s0, q.t0, inner, outer);
    textVertex(&v[4], c[6], c[7], q.s0, q.t1, inner, outer);
    textVertex(&v[5], c[4], c[5], q.s1, q.t1, inner, outer);
}

// A flipped surface reads the atlas upside down (rows) or mirrored (columns).
void flipQuad(FSTquad& q, bool flipRows, bool flipColumns) {
    // Rows come first and exclude columns: swapping both would turn the image by half a turn
    // instead of mirroring it.
    if (flipRows)
        std::swap(q.t0, q.t1);
    else if (flipColumns)
        std::swap(q.s0, q.s1);
}

// A glyph index of -1 alone can also mean that the font gave no glyph; only together with a full
// atlas is it worth trying again in a new one.
bool glyphFailed(TVRcontext* ctx, const FSTtextIter& iter) {
    return iter.prevGlyphIndex == -1 && ctx->glyphStash->atlasFull;
}

// Steps a measuring walk to its next glyph; when the atlas is full, moves to a new atlas and takes the glyph again.
// False at the end of the text or when no atlas is left.
bool nextMeasuredGlyph(TVRcontext* ctx, FSTtextIter& iter, FSTtextIter& prevIter, FSTquad& q) {
    // On entry prevIter is the position before this glyph, which is what makes the second attempt
    // below possible. Callers set it to the fresh iterator before the first call.
    if (!fstTextIterNext(ctx->glyphStash, &iter, &q))
        return false;
    if (glyphFailed(ctx, iter)) {
        if (!tvr__allocTextAtlas(ctx))
            return false;
        // Going back to the saved position restores the pen as well as the text pointer, so the
        // failed attempt adds no advance.
        iter = prevIter;
        fstTextIterNext(ctx->glyphStash, &iter, &q);
    }
    prevIter = iter;
    return true;
}

// The four corners of a glyph quad in stash units, scaled by invscale and transformed by xform: (x0, y0), (x1, y0),
// (x1, y1), (x0, y1). Returns c.
const float* quadCorners(const FSTquad& q, float invscale, const float* xform, float* c) {
    float x0 = q.x0 * invscale, y0 = q.y0 * invscale, x1 = q.x1 * invscale, y1 = q.y1 * invscale;
    // tvrTransformPoint's arithmetic, inline.
    c[0] = x0 * xform[0] + y0 * xform[2] + xform[4];
    c[1] = x0 * xform[1] + y0 * xform[3] + xform[5];
    c[2] = x1 * xform[0] + y0 * xform[2] + xform[4];
    c[3] = x1 * xform[1] + y0 * xform[3] + xform[5];
    c[4] = x1 * xform[0] + y1 * xform[2] + xform[4];
    c[5] = x1 * xform[1] + y1 * xform[3] + xform[5];
    c[6] = x0 * xform[0] + y1 * xform[2] + xform[4];
    c[7] = x0 * xform[1] + y1 * xform[3] + xform[5];
    return c;
}

// Where glyphs can show, in the units of the vertices: the frame begun last, cut by the scissor, widened by the
// fringe. A side without a bound stays open.
struct VisibleBox {
    float x0 = -INFINITY, y0 = -INFINITY, x1 = INFINITY, y1 = INFINITY;

    // Whether a quad's corners reach into the box (a quad with a NaN corner counts as showing). Plain
    // comparisons: fminf and fmaxf are library calls here.
    bool shows(const float* c) const {
        bool left = c[0] < x0 && c[2] < x0 && c[4] < x0 && c[6] < x0;
        bool right = c[0] > x1 && c[2] > x1 && c[4] > x1 && c[6] > x1;
        bool above = c[1] < y0 && c[3] < y0 && c[5] < y0 && c[7] < y0;
        bool below = c[1] > y1 && c[3] > y1 && c[5] > y1 && c[7] > y1;
        return !(left | right | above | below);
    }
};

VisibleBox visibleBox(TVRcontext* ctx) {
    VisibleBox box;
    // Without a positive view size the sides stay infinite, and nothing is culled by the frame.
    if (ctx->viewWidth > 0.0f && ctx->viewHeight > 0.0f) {
        box.x0 = 0.0f;
        box.y0 = 0.0f;
        box.x1 = ctx->viewWidth;
        box.y1 = ctx->viewHeight;
    }
    const TVRscissor& s = tvr__getState(ctx)->scissor;
    // A negative extent means that no scissor is set.
    if (s.extent[0] >= 0.0f && s.extent[1] >= 0.0f) {
        const float* t = s.transform;
        // Half the size of the upright box around the possibly rotated scissor. For a quarter
        // turn, t = (0, 1, -1, 0), and extents 50 and 10, hw is 0 * 50 + 1 * 10 = 10 and hh is 1 *
        // 50 + 0 * 10 = 50. At other angles the box is larger than the scissor, so culling stays
        // on the generous side.
        float hw = fabsf(t[0]) * s.extent[0] + fabsf(t[2]) * s.extent[1];
        float hh = fabsf(t[1]) * s.extent[0] + fabsf(t[3]) * s.extent[1];
        box.x0 = fmaxf(box.x0, t[4] - hw);
        box.y0 = fmaxf(box.y0, t[5] - hh);
        box.x1 = fminf(box.x1, t[4] + hw);
        box.y1 = fminf(box.y1, t[5] + hh);
    }
    box.x0 -= ctx->fringeWidth;
    box.y0 -= ctx->fringeWidth;
    box.x1 += ctx->fringeWidth;
    box.y1 += ctx->fringeWidth;
    return box;
}

// The Unicode ranges of common ideographs, kana, Hangul and full-width forms. The ideographic
// space U+3000 falls inside them and so counts as a character, not as a space. Ideographs outside
// these ranges wrap like ordinary letters.
bool isCJK(unsigned int c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF);
}

} // namespace

extern "C" {

// The last argument picks a font within a file that holds several; 0 takes the first.
int tvrCreateFont(TVRcontext* ctx, const char* name, const char* path) {
    return fstAddFont(ctx->glyphStash, name, path, 0);
}

int tvrCreateFontAtIndex(TVRcontext* ctx, const char* name, const char* path, int fontIndex) {
    return fstAddFont(ctx->glyphStash, name, path, fontIndex);
}

int tvrCreateFontMem(TVRcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData) {
    return fstAddFontMem(ctx->glyphStash, name, data, ndata, freeData, 0);
}

int tvrCreateFontMemAtIndex(TVRcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData,
                            int fontIndex) {
    return fstAddFontMem(ctx->glyphStash, name, data, ndata, freeData, fontIndex);
}

int tvrFindFont(TVRcontext* ctx, const char* name) {
    if (name == nullptr)
        return -1;
    return fstGetFontByName(ctx->glyphStash, name);
}

// Returns 0 without touching the stash when either font is -1, so the failed lookups of
// tvrAddFallbackFont can be passed straight in.
int tvrAddFallbackFontId(TVRcontext* ctx, int baseFont, int fallbackFont) {
    if (baseFont == -1 || fallbackFont == -1)
        return 0;
    return fstAddFallbackFont(ctx->glyphStash, baseFont, fallbackFont);
}

int tvrAddFallbackFont(TVRcontext* ctx, const char* baseFont, const char* fallbackFont) {
    return tvrAddFallbackFontId(ctx, tvrFindFont(ctx, baseFont), tvrFindFont(ctx, fallbackFont));
}

void tvrResetFallbackFontsId(TVRcontext* ctx, int baseFont) {
    fstResetFallbackFont(ctx->glyphStash, baseFont);
}

void tvrSetMissingGlyphCallback(TVRcontext* ctx, int (*callback)(void* uptr, int font, unsigned int codepoint),
                                void* uptr) {
    fstSetMissingGlyphCallback(ctx->glyphStash, callback, uptr);
}

void tvrResetFallbackFonts(TVRcontext* ctx, const char* baseFont) {
    int id = tvrFindFont(ctx, baseFont);
    if (id == -1)
        return;
    tvrResetFallbackFontsId(ctx, id);
}

void tvrFontSize(TVRcontext* ctx, float size) {
    tvr__getState(ctx)->fontSize = size;
}
void tvrFontBlur(TVRcontext* ctx, float blur) {
    tvr__getState(ctx)->fontBlur = blur;
}
void tvrTextLetterSpacing(TVRcontext* ctx, float spacing) {
    tvr__getState(ctx)->letterSpacing = spacing;
}
void tvrTextLineHeight(TVRcontext* ctx, float lineHeight) {
    tvr__getState(ctx)->lineHeight = lineHeight;
}
void tvrTextAlign(TVRcontext* ctx, int align) {
    tvr__getState(ctx)->textAlign = align;
}
void tvrFontFaceId(TVRcontext* ctx, int font) {
    tvr__getState(ctx)->fontId = font;
}
// A null name selects font -1, which tvrText and the measuring functions take as no font: they
// draw nothing and return early.
void tvrFontFace(TVRcontext* ctx, const char* font) {
    tvr__getState(ctx)->fontId = font ? fstGetFontByName(ctx->glyphStash, font) : -1;
}

// Uploads what changed in the stash's bitmap to the current atlas image. It has to run before the
// current image index moves on, because the pending pixels belong to the image in use when they
// were rasterised.
void tvr__flushTextTexture(TVRcontext* ctx) {
    int dirty[4];
    if (fstValidateTexture(ctx->glyphStash, dirty)) {
        int fontImage = ctx->fontImages[ctx->fontImageIndex];
        if (fontImage != 0) {
            int iw, ih;
            const unsigned char* data = fstGetTextureData(ctx->glyphStash, &iw, &ih);
            int x = dirty[0], y = dirty[1];
            // The dirty rectangle is left, top, right, bottom: 10, 20, 42, 60 uploads 32 by 40
            // texels at (10, 20). The data pointer is still the start of the whole bitmap, not of
            // the rectangle.
            int w = dirty[2] - dirty[0], h = dirty[3] - dirty[1];
            ctx->params.renderUpdateTexture(ctx->params.backendData, fontImage, x, y, w, h, data);
        }
    }
}

// Moves on to the next atlas image and empties the stash's bitmap. Returns 0 with the index
// unchanged when the images are used up, a texture can't be created or the stash can't be reset.
// Vertices not yet drawn hold coordinates in the old atlas, so the caller must render them first.
int tvr__allocTextAtlas(TVRcontext* ctx) {
    int iw, ih;
    tvr__flushTextTexture(ctx);
    if (ctx->fontImageIndex >= TVR_MAX_FONTIMAGES - 1)
        return 0;
    // An image left from earlier use is taken again at its own size instead of creating another.
    if (ctx->fontImages[ctx->fontImageIndex + 1] != 0) {
        tvrImageSize(ctx, ctx->fontImages[ctx->fontImageIndex + 1], &iw, &ih);
    } else {
        tvrImageSize(ctx, ctx->fontImages[ctx->fontImageIndex], &iw, &ih);
        // Growth doubles the shorter side, or the width of a square: 512 by 512 gives 1024 by 512,
        // then 1024 by 1024. Past 2048 on either side, both are set to 2048.
        if (iw > ih)
            ih *= 2;
        else
            iw *= 2;
        if (iw > 2048 || ih > 2048)
            iw = ih = 2048;
        ctx->fontImages[ctx->fontImageIndex + 1] =
            ctx->params.renderCreateTexture(ctx->params.backendData, TVR_TEXTURE_ALPHA, iw, ih, 0, nullptr);
        if (ctx->fontImages[ctx->fontImageIndex + 1] == 0)
            return 0;
    }
    // The stash's bitmap must match the image it is uploaded to.
    if (!fstResetAtlas(ctx->glyphStash, iw, ih))
        return 0;
    // Advanced only once image and stash are both ready, so a failure above leaves the current
    // atlas selected.
    ++ctx->fontImageIndex;
    ++ctx->atlasMoves;
    return 1;
}

// Draws with whichever atlas image is current, so all the vertices must come from glyphs placed in
// that atlas.
void tvr__renderText(TVRcontext* ctx, TVRvertex* verts, int nverts) {
    TVRrenderState* state = tvr__getState(ctx);
    // A copy, so that the atlas image and the multiplied alpha don't stay behind in the state and
    // build up from one draw to the next.
    TVRpaint paint = state->fillPaint;
    paint.image = ctx->fontImages[ctx->fontImageIndex];
    paint.innerColor.a *= state->alpha;
    paint.outerColor.a *= state->alpha;
    ctx->params.renderTriangles(ctx->params.backendData, &paint, state->compositeOperation, &state->scissor, verts,
                                nverts, ctx->fringeWidth);
    ctx->drawCallCount++;
    ctx->textTriangleCount += nverts / 3;
}

// Builds the vertices of a string and returns the pen position after it, in the units of x.
// Normally it leaves the drawing to the caller, but on a full atlas it draws a batch itself;
// *nverts then counts only the vertices still to be drawn. *vertsOut can change as the array
// grows, so it must be read after the call. The state's transform sets size and flipping, while
// xform places the quads.
float tvrTextCalculateVertex(TVRcontext* ctx, const float* xform, const char* string, const char* end,
                             TVRvertex** vertsOut, int* nverts, float x, float y) {
    TVRrenderState* state = tvr__getState(ctx);
    FSTtextIter iter, prevIter;
    FSTquad q;
    float scale = fontScale(ctx);
    float invscale = 1.0f / scale;
    // Under a mirrored transform the quad stays where the transform puts it and its image is flipped back
    // across the glyph's own axis that the transform turns over: vertically when the glyph's downward
    // axis ends up pointing up (d < 0), horizontally otherwise, so that glyphs read upright.
    const float* st = state->transform;
    // A negative determinant means a mirrored transform. Scaling by (1, -1) has determinant -1 and
    // d = -1, so rows are flipped; (-1, 1) has d = 1, so columns are.
    int isFlipped = (st[0] * st[3] - st[1] * st[2]) < 0.0f;
    int flipRows = isFlipped && st[3] < 0.0f;

    if (state->fontId == -1 || string == nullptr)
        return x;
    if (end == nullptr)
        end = string + strlen(string);

    // The stash is loaded with the same scale that is applied to x and y below and taken out again
    // by invscale.
    setStashState(ctx, scale);
    // The most a run can make: six vertices a byte. The array grows with the glyphs that show, not to this.
    int64_t cverts = (int64_t)(end - string);
    // At least 12 vertices, even for an empty or one-byte text. The count is kept in 64 bits
    // because six times a long text may not fit an int.
    if (cverts < 2)
        cverts = 2;
    cverts *= 6;
    // New vertices go after those the caller has already counted in *nverts.
    int count = *nverts;
    // Room for 64 more glyphs to begin with, so a long text that is mostly out of view doesn't
    // reserve space for every byte.
    TVRvertex* verts = tvr__allocTempVertsExt(ctx, count + 6 * 64);
    if (verts == nullptr) {
        TVR_LOG_WARNING("tvr: no memory for the vertices of a text of %lld bytes, not drawn",
                        (long long)(end - string));
        *vertsOut = nullptr;
        return x;
    }
    *vertsOut = verts;
    unsigned char inner[4], outer[4];
    // The paint is turned into bytes once, and all vertices of the text carry the same two
    // colours.
    tvr__paintBytes(&state->fillPaint, inner, outer);
    const VisibleBox box = visibleBox(ctx);

    if (!fstTextIterInit(ctx->glyphStash, &iter, x * scale, y * scale, string, end, FST_GLYPH_BITMAP_REQUIRED)) {
        return x;
    }
    prevIter = iter;
    for (;;) {
        // Each glyph is placed first without its bitmap: only one that shows is rasterised and given vertices.
        iter.bitmapOption = FST_GLYPH_BITMAP_OPTIONAL;
        if (!fstTextIterNext(ctx->glyphStash, &iter, &q))
            break;
        float c[8];
        if (iter.prevGlyphIndex == -1 || !box.shows(quadCorners(q, invscale, xform, c))) {
            // A hidden or missing glyph keeps the advanced iterator, so the glyphs after it still
            // land in the right place.
            prevIter = iter;
            continue;
        }
        // A glyph already in the atlas has its quad; only a new one is stepped over again to be rasterised.
        bool cornersValid = iter.hasBitmap != 0;
        if (!cornersValid) {
            // Stepping back first is essential: asking again from the advanced iterator would
            // rasterise the following glyph and lose this one.
            iter = prevIter;
            iter.bitmapOption = FST_GLYPH_BITMAP_REQUIRED;
            fstTextIterNext(ctx->glyphStash, &iter, &q);
        }
        if (!cornersValid && glyphFailed(ctx, iter)) {
            // These vertices point into the atlas that is about to be replaced, so they are drawn
            // now and the array is filled again from its start.
            if (count != 0) {
                tvr__renderText(ctx, verts, count);
                count = 0;
            }
            if (!tvr__allocTextAtlas(ctx)) {
                TVR_LOG_WARNING("tvr: every glyph atlas is full, a text of %lld bytes cut short",
                                (long long)(end - string));
                break;
            }
            iter = prevIter;
            iter.bitmapOption = FST_GLYPH_BITMAP_REQUIRED;
            fstTextIterNext(ctx->glyphStash, &iter, &q);
            // The glyph fails even in an empty atlas, so the walk stops instead of using up the
            // remaining images on it.
            if (iter.prevGlyphIndex == -1)
                break;
        }
        prevIter = iter;
        if (iter.prevGlyphIndex == -1)
            continue;
        flipQuad(q, flipRows, isFlipped);
        // Beyond the bound of six vertices a byte, glyphs get no vertices, but the walk goes on so
        // that the returned pen position is still complete.
        if (count + 6 > cverts)
            continue;
        if (count + 6 > ctx->cache->vertCapacity) {
            // Doubles the capacity up to the bound: a text of 1000 bytes may need 6000 vertices,
            // so from 384 the array can go to 768, 1536, 3072 and then 6000.
            int64_t want = (int64_t)ctx->cache->vertCapacity * 2;
            if (want > cverts)
                want = cverts;
            TVRvertex* grown = want < INT_MAX ? tvr__allocTempVertsExt(ctx, (int)want) : nullptr;
            if (grown == nullptr) {
                TVR_LOG_WARNING("tvr: no memory for the vertices of %d glyphs, a text of %lld bytes cut short",
                                count / 6 + 1, (long long)(end - string));
                break;
            }
            // count isn't reset here: the vertices already written have to be present in the grown
            // array, and the old pointer must no longer be used.
            verts = grown;
            *vertsOut = verts;
        }
        // The corners from the first pass belong to a quad taken without a bitmap. After
        // rasterising, q was filled anew and the corners have to follow it.
        if (!cornersValid)
            quadCorners(q, invscale, xform, c);
        glyphVertices(&verts[count], c, q, inner, outer);
        count += 6;
    }
    *nverts = count;
    return iter.nextx / scale;
}

// The upload comes first so that the triangles find the pixels of glyphs rasterised during this
// walk. Returns the number of triangles.
int tvrTextFlush(TVRcontext* ctx, TVRvertex* verts, int nverts) {
    tvr__flushTextTexture(ctx);
    tvr__renderText(ctx, verts, nverts);
    return nverts / 3;
}

float tvrTextWithTransform(TVRcontext* ctx, const float* xform, const char* string, const char* end, float x, float y) {
    TVRvertex* verts = nullptr;
    int nverts = 0;
    float next = tvrTextCalculateVertex(ctx, xform, string, end, &verts, &nverts, x, y);
    if (verts != nullptr)
        tvrTextFlush(ctx, verts, nverts);
    return next;
}

float tvrText(TVRcontext* ctx, float x, float y, const char* string, const char* end) {
    if (string == nullptr || string[0] == '\0')
        return 0;
    float xform[6];
    memcpy(xform, tvr__getState(ctx)->transform, sizeof(xform));
    return tvrTextWithTransform(ctx, xform, string, end, x, y);
}

// Draws glyphs that already have a font, an index and a position, at em units per em square. Font
// and size come from the arguments, while blur, paint and transform come from the state. Entries
// with an unusable font are skipped one by one, and the count limit keeps six vertices per glyph
// within an int.
void tvrGlyphs(TVRcontext* ctx, const TVRglyph* glyphs, int count, float em) {
    if (ctx == nullptr || glyphs == nullptr || count <= 0 || !(em > 0.0f) || count > INT_MAX / 6)
        return;
    TVRrenderState* state = tvr__getState(ctx);
    FSTcontext* stash = ctx->glyphStash;
    const float scale = fontScale(ctx);
    const float invscale = 1.0f / scale;
    float xform[6];
    memcpy(xform, state->transform, sizeof(xform));
    const bool flipped = (xform[0] * xform[3] - xform[1] * xform[2]) < 0.0f;
    const bool flipRows = flipped && xform[3] < 0.0f;
    // Enough for every glyph at once, so the array never has to grow inside the loop.
    TVRvertex* verts = tvr__allocTempVertsExt(ctx, 6 * count);
    if (verts == nullptr) {
        TVR_LOG_WARNING("tvr: no memory for the vertices of %d glyphs, not drawn", count);
        return;
    }
    unsigned char inner[4], outer[4];
    tvr__paintBytes(&state->fillPaint, inner, outer);
    const VisibleBox box = visibleBox(ctx);
    float blurValue = state->fontBlur * scale;
    // The blur goes directly into the glyph lookup without passing through setStashState, so it is
    // limited to 0 to 20 and cut to a whole number here.
    short iblur = (short)(blurValue > 20.0f ? 20 : blurValue < 0.0f ? 0 : (int)blurValue);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const TVRglyph& g = glyphs[i];
        if (g.font < 0 || g.font >= stash->nfonts || stash->fonts[g.font]->data == nullptr)
            continue;
        FSTfont* font = stash->fonts[g.font];
        if (font->unitsPerEm <= 0 || font->fh <= 0)
            continue;
        // The stash sizes a font by fh rather than by the em square. With em 16, fh 1200, 1000
        // units per em and scale 2, the size passed on is 16 * 1.2 * 2 = 38.4.
        const short isize = fst__isize(em * (float)font->fh / (float)font->unitsPerEm * scale);
        FSTglyph* glyph = fst__getGlyph(stash, font, FST_GLYPH_INDEX | g.glyph, isize, iblur, FST_GLYPH_BITMAP_OPTIONAL);
        if (glyph == nullptr)
            continue;
        float x = g.x * scale, y = g.y * scale, c[8];
        FSTquad q;
        fst__getQuad(stash, font, -1, glyph, 0.0f, 0.0f, &x, &y, &q);
        if (!box.shows(quadCorners(q, invscale, xform, c)))
            continue;
        // A negative atlas position means that the glyph has been measured but not rasterised.
        // This is asked only after the visibility test, so hidden glyphs take no atlas space.
        if (glyph->x0 < 0 || glyph->y0 < 0) {
            glyph = fst__getGlyph(stash, font, FST_GLYPH_INDEX | g.glyph, isize, iblur, FST_GLYPH_BITMAP_REQUIRED);
            // Glyphs already batched live in the old atlas and are drawn before it is replaced. A
            // null glyph with room left in the atlas is another kind of failure and only skips
            // this entry.
            if (glyph == nullptr && stash->atlasFull) {
                if (n != 0) {
                    tvrTextFlush(ctx, verts, n);
                    n = 0;
                }
                if (!tvr__allocTextAtlas(ctx))
                    break;
                glyph = fst__getGlyph(stash, font, FST_GLYPH_INDEX | g.glyph, isize, iblur, FST_GLYPH_BITMAP_REQUIRED);
            }
            if (glyph == nullptr)
                continue;
            // fst__getQuad takes the pen by address, so it is set back to the glyph's own position
            // before the second call.
            x = g.x * scale;
            y = g.y * scale;
            fst__getQuad(stash, font, -1, glyph, 0.0f, 0.0f, &x, &y, &q);
            quadCorners(q, invscale, xform, c);
        }
        flipQuad(q, flipRows, flipped);
        glyphVertices(&verts[n], c, q, inner, outer);
        n += 6;
    }
    if (n != 0)
        tvrTextFlush(ctx, verts, n);
}

// Gives the line measures of the current font in view units. The outputs are left untouched when
// the font is unusable, so callers should give them a value first; each pointer may be null.
void tvrTextMetrics(TVRcontext* ctx, float* ascender, float* descender, float* lineh, float* emHeight) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->fontId == -1)
        return;
    float scale = fontScale(ctx);
    float invscale = 1.0f / scale;
    setStashState(ctx, scale);
    FSTcontext* stash = ctx->glyphStash;
    if (state->fontId < 0 || state->fontId >= stash->nfonts)
        return;
    FSTfont* font = stash->fonts[state->fontId];
    if (font == nullptr || font->data == nullptr || font->unitsPerEm == 0)
        return;
    // Uses the stash's own rounded size instead of fontSize, so the measures agree with the glyphs
    // drawn. It is in tenths, hence the divisions by 10 below.
    float i = (float)fst__isize(stash->states[stash->nstates - 1].size);
    float k = (float)font->fh / (float)font->unitsPerEm;
    if (ascender)
        *ascender = i * font->ascender * k / 10.0f * invscale;
    if (descender)
        *descender = i * font->descender * k / 10.0f * invscale;
    if (lineh)
        *lineh = i * font->lineh * k / 10.0f * invscale;
    if (emHeight)
        *emHeight = k * i / 10.0f * invscale;
}

// Returns the advance width and, if bounds isn't null, the box as left, top, right, bottom.
float tvrTextBounds(TVRcontext* ctx, float x, float y, const char* string, const char* end, float* bounds) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->fontId == -1)
        return 0;
    float scale = fontScale(ctx);
    // A tiny transform can round the scale to 0, and dividing by it would make the results
    // useless, so such text is measured at scale 1.
    if (!(scale > 0.0f))
        scale = 1.0f;
    float invscale = 1.0f / scale;
    setStashState(ctx, scale);
    float width = fstTextBounds(ctx->glyphStash, x * scale, y * scale, string, end, bounds);
    if (bounds != nullptr) {
        // Top and bottom are replaced by those of the line, so the height depends on the font
        // settings and not on which letters the string has.
        fstLineBounds(ctx->glyphStash, y * scale, &bounds[1], &bounds[3]);
        bounds[0] *= invscale;
        bounds[1] *= invscale;
        bounds[2] *= invscale;
        bounds[3] *= invscale;
    }
    return width * invscale;
}

// Splits text into at most maxRows rows and returns how many were written. Rows leave out the
// spaces around them, and a caller continues from the next pointer of the last row. A row takes at
// least one character even if that is wider than breakRowWidth, so repeated calls move forward.
int tvrTextBreakLines(TVRcontext* ctx, const char* string, const char* end, float breakRowWidth, TextRow* rows,
                      int maxRows) {
    TVRrenderState* state = tvr__getState(ctx);
    if (maxRows == 0 || state->fontId == -1 || string == nullptr)
        return 0;
    if (end == nullptr)
        end = string + strlen(string);
    if (string == end)
        return 0;
    float scale = fontScale(ctx);
    float invscale = 1.0f / scale;
    setStashState(ctx, scale);
    // Glyph positions below are in stash units, so the limit is brought to the same units once;
    // emitRow converts the results back.
    breakRowWidth *= scale;

    FSTtextIter iter, prevIter;
    FSTquad q;
    int nrows = 0;
    float rowStartX = 0, rowWidth = 0, rowMinX = 0, rowMaxX = 0;
    const char* rowStart = nullptr;
    const char* rowEnd = nullptr;
    const char* wordStart = nullptr;
    float wordStartX = 0, wordMinX = 0; // wordMinX absolute
    const char* breakEnd = nullptr;
    float breakWidth = 0, breakMaxX = 0;
    int type = TVR_SPACE, ptype = TVR_SPACE;
    unsigned int pcodepoint = 0;

    // Writes one row in view units; true while more rows fit.
    auto emitRow = [&](const char* start, const char* stop, float width, float minx, float maxx, const char* next) {
        TextRow& row = rows[nrows++];
        row.start = start;
        row.end = stop;
        row.width = width * invscale;
        row.minx = minx * invscale;
        row.maxx = maxx * invscale;
        row.next = next;
        return nrows < maxRows;
    };
    // Opens a row (and a word) at the current glyph.
    auto startRowHere = [&]() {
        rowStartX = iter.x;
        rowStart = iter.str;
        rowEnd = iter.next;
        rowWidth = iter.nextx - rowStartX;
        rowMinX = q.x0 - rowStartX;
        rowMaxX = q.x1 - rowStartX;
        wordStart = iter.str;
        wordStartX = iter.x;
        wordMinX = q.x0;
    };

    if (!fstTextIterInit(ctx->glyphStash, &iter, 0, 0, string, end, FST_GLYPH_BITMAP_OPTIONAL))
        return 0;
    prevIter = iter;
    while (nextMeasuredGlyph(ctx, iter, prevIter, q)) {
        switch (iter.codepoint) {
        case 9:
        case 11:
        case 12:
        case 32:
        case 0x00a0:
            type = TVR_SPACE;
            break;
        case 10:
            // The second character of a CR LF or LF CR pair is treated as a space, so the pair
            // ends one row and not two.
            type = pcodepoint == 13 ? TVR_SPACE : TVR_NEWLINE;
            break;
        case 13:
            type = pcodepoint == 10 ? TVR_SPACE : TVR_NEWLINE;
            break;
        case 0x0085:
            type = TVR_NEWLINE;
            break;
        default:
            type = isCJK(iter.codepoint) ? TVR_CJK_CHAR : TVR_CHAR;
            break;
        }
        int isChar = type == TVR_CHAR || type == TVR_CJK_CHAR;

        if (type == TVR_NEWLINE) {
            // A line without visible characters has no rowStart; it still yields a row, empty and
            // of width 0, so blank lines keep their height in a text box.
            if (!emitRow(rowStart != nullptr ? rowStart : iter.str, rowEnd != nullptr ? rowEnd : iter.str, rowWidth,
                         rowMinX, rowMaxX, iter.next))
                return nrows;
            breakEnd = rowStart;
            breakWidth = 0.0f;
            breakMaxX = 0.0f;
            rowStart = nullptr;
            rowEnd = nullptr;
            rowWidth = 0;
            rowMinX = rowMaxX = 0;
        } else if (rowStart == nullptr) {
            // Spaces before the first character don't open a row, so they add neither width nor an
            // offset.
            if (isChar) {
                startRowHere();
                // breakEnd equal to rowStart is the sign that the row has no place to break yet.
                breakEnd = rowStart;
                breakWidth = 0.0f;
                breakMaxX = 0.0f;
            }
        } else {
            float nextWidth = iter.nextx - rowStartX;
            // Remembers where the row could end: before the space that follows a word, or before a
            // CJK character. rowWidth doesn't include the current glyph yet, because it is updated
            // further down.
            if (((ptype == TVR_CHAR || ptype == TVR_CJK_CHAR) && type == TVR_SPACE) || type == TVR_CJK_CHAR) {
                breakEnd = iter.str;
                breakWidth = rowWidth;
                breakMaxX = rowMaxX;
            }
            // Remembers where the next row would begin if the current word has to move down.
            if ((ptype == TVR_SPACE && isChar) || type == TVR_CJK_CHAR) {
                wordStart = iter.str;
                wordStartX = iter.x;
                wordMinX = q.x0;
            }
            if (isChar && nextWidth > breakRowWidth) {
                if (breakEnd == rowStart) {
                    // One word longer than the row: break right before this character.
                    if (!emitRow(rowStart, iter.str, rowWidth, rowMinX, rowMaxX, iter.str))
                        return nrows;
                    startRowHere();
                } else {
                    // With glyphs 10 wide and a limit of 50, "aaa bbb" breaks at the second b,
                    // whose right edge is at 60. The first row is "aaa" with width 30, and the
                    // next one starts at the first b, at 40, with width 60 - 40 = 20.
                    if (!emitRow(rowStart, breakEnd, breakWidth, rowMinX, breakMaxX, wordStart))
                        return nrows;
                    rowStartX = wordStartX;
                    rowStart = wordStart;
                    rowEnd = iter.next;
                    rowWidth = iter.nextx - rowStartX;
                    // The word was measured in the old row, so its absolute left edge is made
                    // relative to the new row's start.
                    rowMinX = wordMinX - rowStartX;
                    rowMaxX = q.x1 - rowStartX;
                }
                breakEnd = rowStart;
                breakWidth = 0.0f;
                breakMaxX = 0.0f;
            } else if (isChar) {
                rowEnd = iter.next;
                rowWidth = nextWidth;
                rowMaxX = q.x1 - rowStartX;
            }
        }
        pcodepoint = iter.codepoint;
        ptype = type;
    }

    // The text ran out with a row still open; its next pointer is end, which tells callers to
    // stop.
    if (rowStart != nullptr && nrows < maxRows)
        emitRow(rowStart, rowEnd, rowWidth, rowMinX, rowMaxX, end);
    return nrows;
}

// Breaks the text and draws it row by row, with y as the position of the first row. Each row moves
// y on by the font's line height times the lineHeight setting.
void tvrTextBox(TVRcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->fontId == -1 || string == nullptr)
        return;
    if (end == nullptr)
        end = string + strlen(string);
    TextRow rows[2];
    int oldAlign = state->textAlign;
    int haling = state->textAlign & (TVR_ALIGN_LEFT | TVR_ALIGN_CENTER | TVR_ALIGN_RIGHT);
    int valign = state->textAlign & (TVR_ALIGN_TOP | TVR_ALIGN_MIDDLE | TVR_ALIGN_BOTTOM | TVR_ALIGN_BASELINE);
    float lineh = 0;
    tvrTextMetrics(ctx, nullptr, nullptr, &lineh, nullptr);
    // The row's start is worked out by hand below, so the stash must align left or the shift would
    // be applied twice. The old alignment is put back at the end, and an early return added in
    // between would have to do the same.
    state->textAlign = TVR_ALIGN_LEFT | valign;

    int nrows;
    while ((nrows = tvrTextBreakLines(ctx, string, end, breakRowWidth, rows, 2))) {
        for (int i = 0; i < nrows; i++) {
            TextRow* row = &rows[i];
            if (row->start[0] != '\0') {
                float rx = 0;
                bool draw = true;
                // With x = 10, a box width of 200 and a row width of 80, centring starts the row
                // at 10 + 100 - 40 = 70 and right alignment at 10 + 200 - 80 = 130.
                if (haling & TVR_ALIGN_LEFT)
                    rx = x;
                else if (haling & TVR_ALIGN_CENTER)
                    rx = x + breakRowWidth * 0.5f - row->width * 0.5f;
                else if (haling & TVR_ALIGN_RIGHT)
                    rx = x + breakRowWidth - row->width;
                else
                    draw = false;
                if (draw) {
                    TVRvertex* verts = nullptr;
                    int nverts = 0;
                    tvrTextCalculateVertex(ctx, state->transform, row->start, row->end, &verts, &nverts, rx, y);
                    if (verts != nullptr)
                        tvrTextFlush(ctx, verts, nverts);
                }
            }
            y += lineh * state->lineHeight;
        }
        // Two rows are fetched at a time, and the text continues where the second one left off.
        string = rows[nrows - 1].next;
        if (string >= end)
            break;
    }
    state->textAlign = oldAlign;
}

// Gives the box that tvrTextBox would cover, using the same breaking, alignment and line steps
// without drawing. The two have to be changed together. Without a font or text the box is all
// zeros.
void tvrTextBoxBounds(TVRcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end,
                      float* bounds) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->fontId == -1 || string == nullptr) {
        if (bounds != nullptr)
            bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return;
    }
    if (end == nullptr)
        end = string + strlen(string);
    TextRow rows[2];
    float scale = fontScale(ctx);
    float invscale = 1.0f / scale;
    int oldAlign = state->textAlign;
    int haling = state->textAlign & (TVR_ALIGN_LEFT | TVR_ALIGN_CENTER | TVR_ALIGN_RIGHT);
    int valign = state->textAlign & (TVR_ALIGN_TOP | TVR_ALIGN_MIDDLE | TVR_ALIGN_BOTTOM | TVR_ALIGN_BASELINE);
    float lineh = 0, rminy = 0, rmaxy = 0;
    tvrTextMetrics(ctx, nullptr, nullptr, &lineh, nullptr);
    state->textAlign = TVR_ALIGN_LEFT | valign;

    // The box starts as the point (x, y) and only grows, so it includes that point whatever the
    // alignment.
    float minx = x, maxx = x;
    float miny = y, maxy = y;
    // Comes after the alignment was changed, so the stash uses the vertical part alone. The line's
    // top and bottom are taken at y = 0 and later moved to each row.
    setStashState(ctx, scale);
    fstLineBounds(ctx->glyphStash, 0, &rminy, &rmaxy);
    rminy *= invscale;
    rmaxy *= invscale;

    int nrows;
    while ((nrows = tvrTextBreakLines(ctx, string, end, breakRowWidth, rows, 2))) {
        for (int i = 0; i < nrows; i++) {
            TextRow* row = &rows[i];
            float dx = 0;
            if (haling & TVR_ALIGN_LEFT)
                dx = 0;
            else if (haling & TVR_ALIGN_CENTER)
                dx = breakRowWidth * 0.5f - row->width * 0.5f;
            else if (haling & TVR_ALIGN_RIGHT)
                dx = breakRowWidth - row->width;
            // minx and maxx of a row are measured from the row's start, so the box's x and the
            // alignment shift are added.
            float rminx = x + row->minx + dx;
            float rmaxx = x + row->maxx + dx;
            minx = fminf(minx, rminx);
            maxx = fmaxf(maxx, rmaxx);
            miny = fminf(miny, y + rminy);
            maxy = fmaxf(maxy, y + rmaxy);
            y += lineh * state->lineHeight;
        }
        string = rows[nrows - 1].next;
        if (string >= end)
            break;
    }
    state->textAlign = oldAlign;
    if (bounds != nullptr) {
        bounds[0] = minx;
        bounds[1] = miny;
        bounds[2] = maxx;
        bounds[3] = maxy;
    }
}

// Records the position of each glyph in view units, up to maxPositions, and returns how many were
// written. Some glyphs may cover several bytes, so the count can be lower than the text's length;
// str links each entry to its place in the text.
int tvrTextGlyphPositions(TVRcontext* ctx, float x, float y, const char* string, const char* end,
                          GlyphPosition* positions, int maxPositions) {
    TVRrenderState* state = tvr__getState(ctx);
    if (state->fontId == -1 || string == nullptr)
        return 0;
    if (end == nullptr)
        end = string + strlen(string);
    if (string == end)
        return 0;
    float scale = fontScale(ctx);
    float invscale = 1.0f / scale;
    setStashState(ctx, scale);
    // A limit below 1 is raised to 1, so positions must have room for at least one entry.
    if (maxPositions < 1)
        maxPositions = 1;

    FSTtextIter iter, prevIter;
    FSTquad q;
    int npos = 0;
    if (!fstTextIterInit(ctx->glyphStash, &iter, x * scale, y * scale, string, end, FST_GLYPH_BITMAP_OPTIONAL))
        return 0;
    prevIter = iter;
    while (nextMeasuredGlyph(ctx, iter, prevIter, q)) {
        positions[npos].str = iter.str;
        positions[npos].x = iter.x * invscale;
        // The range covers both the pen advance and the quad, so a space has its width and a glyph
        // leaning past its advance is still included.
        positions[npos].minx = fminf(iter.x, q.x0) * invscale;
        positions[npos].maxx = fmaxf(iter.nextx, q.x1) * invscale;
        npos++;
        if (npos >= maxPositions)
            break;
    }
    return npos;
}

// Has a callback make the vertices in place of the stash, then draws them with the state's paint,
// blending and scissor. The record carries the text settings already scaled, the transform, and
// invScale for getting back to view units.
float tvrBackendText(TVRcontext* ctx, const char* string, const char* end, TVRbackendText* record,
                     TVRbackendTextCallback callback, float x, float y) {
    TVRrenderState* state = tvr__getState(ctx);
    if (string == nullptr || string[0] == '\0' || record == nullptr || callback == nullptr)
        return 0;
    if (end == nullptr)
        end = string + strlen(string);
    float scale = fontScale(ctx);
    record->size = state->fontSize * scale;
    record->spacing = state->letterSpacing * scale;
    record->blur = state->fontBlur * scale;
    record->align = state->textAlign;
    record->fontId = state->fontId;
    record->invScale = 1.0f / scale;
    memcpy(record->transform, state->transform, sizeof(record->transform));
    record->innerColor = state->fillPaint.innerColor;
    record->outerColor = state->fillPaint.outerColor;

    int64_t bytes = (int64_t)(end - string);
    // The callback has room for six vertices a byte, and 12 at least, and must stay within that.
    // The size is checked in 64 bits before it is cut to an int.
    int64_t most = (bytes < 2 ? 2 : bytes) * 6;
    TVRvertex* verts = most <= INT_MAX ? tvr__allocTempVertsExt(ctx, (int)most) : nullptr;
    if (verts == nullptr) {
        TVR_LOG_WARNING("tvr: no memory for the vertices of a text of %lld bytes, not drawn", (long long)bytes);
        return x;
    }
    int len = (int)bytes;
    int cverts = (int)most;
    record->x = x;
    record->y = y;
    TVRpaint paint = state->fillPaint;
    // The image field carries the font id here, not an atlas image as in tvr__renderText.
    paint.image = state->fontId;
    paint.reserved = 1;
    int nverts = callback(string, len, record, verts);
    // A negative count draws no vertices, and one above the array's size is cut to it, so the
    // backend isn't told to read past the end.
    if (nverts < 0)
        nverts = 0;
    if (nverts > cverts)
        nverts = cverts;
    paint.innerColor.a *= state->alpha;
    paint.outerColor.a *= state->alpha;
    ctx->params.renderTriangles(ctx->params.backendData, &paint, state->compositeOperation, &state->scissor, verts,
                                nverts, ctx->fringeWidth);
    ctx->drawCallCount++;
    ctx->textTriangleCount += nverts / 3;
    return 0;
}

} // extern "C"
