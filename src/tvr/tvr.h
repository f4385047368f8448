// The engine's immediate-mode vector renderer: plain records and functions, context first.
// A context belongs to one thread at a time (the thread of the view whose render owns it).
#pragma once

#include <stddef.h>

#include "TwExport.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TVR_EXPORT TW_EXPORT

struct FSTcontext;

typedef struct TVRcolor {
    union {
        float rgba[4];
        struct {
            float r, g, b, a;
        };
    };
} TVRcolor;

typedef struct TVRpaint {
    float transform[6];
    float extent[2];
    float radius;
    float feather;
    TVRcolor innerColor;
    TVRcolor outerColor;
    int image;
    int reserved;
} TVRpaint;

// TVRpaint.reserved: 1 a back-end text paint, TVR_PAINT_SHADOW a shadow (tvrShadowGradient).
#define TVR_PAINT_SHADOW 2

typedef struct TVRscissor {
    float transform[6];
    float extent[2];
    // A rounded rectangle the scissor also cuts to (roundExtent[0] < 0: none): its centre and axes, half sizes and
    // corner radii (x, y) top-left, top-right, bottom-right, bottom-left.
    float roundTransform[6];
    float roundExtent[2];
    float roundRadii[8];
} TVRscissor;

typedef struct TVRcompositeOperationState {
    int srcColor;
    int dstColor;
    int srcAlpha;
    int dstAlpha;
} TVRcompositeOperationState;

enum TVRblendFactor {
    TVR_ZERO = 1 << 0,
    TVR_ONE = 1 << 1,
    TVR_SRC_COLOR = 1 << 2,
    TVR_ONE_MINUS_SRC_COLOR = 1 << 3,
    TVR_DST_COLOR = 1 << 4,
    TVR_ONE_MINUS_DST_COLOR = 1 << 5,
    TVR_SRC_ALPHA = 1 << 6,
    TVR_ONE_MINUS_SRC_ALPHA = 1 << 7,
    TVR_DST_ALPHA = 1 << 8,
    TVR_ONE_MINUS_DST_ALPHA = 1 << 9,
    TVR_SRC_ALPHA_SATURATE = 1 << 10,
};

enum TVRcompositeOperation {
    TVR_SOURCE_OVER,
    TVR_SOURCE_IN,
    TVR_SOURCE_OUT,
    TVR_ATOP,
    TVR_DESTINATION_OVER,
    TVR_DESTINATION_IN,
    TVR_DESTINATION_OUT,
    TVR_DESTINATION_ATOP,
    TVR_LIGHTER,
    TVR_COPY,
    TVR_XOR,
};

enum TVRlineCap { TVR_BUTT = 0, TVR_ROUND = 1, TVR_SQUARE = 2, TVR_BEVEL = 3, TVR_MITER = 4 };

enum TVRwinding { TVR_CCW = 1, TVR_CW = 2 };

enum TVRalign {
    TVR_ALIGN_LEFT = 1 << 0,
    TVR_ALIGN_CENTER = 1 << 1,
    TVR_ALIGN_RIGHT = 1 << 2,
    TVR_ALIGN_TOP = 1 << 3,
    TVR_ALIGN_MIDDLE = 1 << 4,
    TVR_ALIGN_BOTTOM = 1 << 5,
    TVR_ALIGN_BASELINE = 1 << 6,
};

enum TVRimageFlags {
    TVR_IMAGE_GENERATE_MIPMAPS = 1 << 0,
    TVR_IMAGE_REPEATX = 1 << 1,
    TVR_IMAGE_REPEATY = 1 << 2,
    TVR_IMAGE_FLIPY = 1 << 3,
    TVR_IMAGE_PREMULTIPLIED = 1 << 4,
    TVR_IMAGE_NEAREST = 1 << 5,
};

enum TVRtexture { TVR_TEXTURE_ALPHA = 1, TVR_TEXTURE_RGBA = 2 };

typedef struct TVRrenderState {
    TVRcompositeOperationState compositeOperation;
    int shapeAntiAlias;
    TVRpaint fillPaint;
    TVRpaint strokePaint;
    float strokeWidth;
    float miterLimit;
    int lineJoin;
    int lineCap;
    float alpha;
    float transform[6];
    TVRscissor scissor;
    float fontSize;
    float letterSpacing;
    float lineHeight;
    float fontBlur;
    int textAlign;
    int fontId;
} TVRrenderState;

typedef struct TVRvertex {
    float x, y;
    unsigned char innerRGBA[4];
    unsigned char outerRGBA[4];
    float u, v;
} TVRvertex;

typedef struct TVRpath {
    int first;
    int count;
    unsigned char closed;
    int bevelCount;
    TVRvertex* fill;
    int fillCount;
    TVRvertex* stroke;
    int strokeCount;
    int winding;
    int convex;
} TVRpath;

enum TVRpointFlags {
    TVR_PT_CORNER = 0x01,
    TVR_PT_LEFT = 0x02,
    TVR_PT_BEVEL = 0x04,
    TVR_PT_INNERBEVEL = 0x08,
};

typedef struct TVRpoint {
    float x, y;
    float dx, dy;
    float length;
    float extrudeX, extrudeY;
    unsigned char flags;
} TVRpoint;

typedef struct TVRtessCache {
    TVRpoint* points;
    int pointCount;
    int pointCapacity;
    TVRpath* paths;
    int pathCount;
    int pathCapacity;
    TVRvertex* verts;
    int vertCapacity;
    float bounds[4];
} TVRtessCache;

typedef struct TVRbackendParams {
    void* backendData;
    int antiAlias;
    float pixelRatio;
    int (*renderCreate)(void* data);
    int (*renderCreateTexture)(void* data, int type, int width, int height, int imageFlags,
                               const unsigned char* pixels);
    int (*renderDeleteTexture)(void* data, int image);
    int (*renderUpdateTexture)(void* data, int image, int x, int y, int width, int height, const unsigned char* pixels);
    int (*renderGetTextureSize)(void* data, int image, int* width, int* height);
    void (*renderViewport)(void* data, float width, float height, float pixelRatio);
    void (*renderCancel)(void* data);
    void (*renderFlush)(void* data);
    void (*renderFill)(void* data, TVRpaint* paint, TVRcompositeOperationState compositeOperation, TVRscissor* scissor,
                       float fringe, const float* bounds, const TVRpath* paths, int pathCount);
    void (*renderStroke)(void* data, TVRpaint* paint, TVRcompositeOperationState compositeOperation,
                         TVRscissor* scissor, float fringe, float strokeWidth, const TVRpath* paths, int pathCount);
    void (*renderTriangles)(void* data, TVRpaint* paint, TVRcompositeOperationState compositeOperation,
                            TVRscissor* scissor, const TVRvertex* vertices, int vertexCount, float fringe);
    void (*renderDelete)(void* data);
} TVRbackendParams;

#define TVR_MAX_STATES 32
#define TVR_MAX_FONTIMAGES 4

typedef struct TVRcontext {
    TVRbackendParams params;
    float* commands;
    int commandCapacity;
    int commandCount;
    float penX, penY;
    TVRrenderState states[TVR_MAX_STATES];
    int stateCount;
    TVRtessCache* cache;
    float tessTolerance;
    float distTolerance;
    float fringeWidth;
    float pixelRatio;
    struct FSTcontext* glyphStash;
    int fontImages[TVR_MAX_FONTIMAGES];
    int fontImageIndex;
    // Counts the moves to a new glyph atlas: text drawn before a move in one frame read the old atlas.
    unsigned atlasMoves;
    int drawCallCount;
    int fillTriangleCount;
    int strokeTriangleCount;
    int textTriangleCount;
    // The context's own scissor stack (kept here rather than in a shared map, so views on
    // different threads never touch common state and a new context never inherits a stale stack).
    TVRscissor* scissorStack;
    int scissorCount;
    int scissorCapacity;
    // Bounds of one recorded path, so that page content cannot exhaust memory: a fill or stroke whose
    // points or vertices would pass them draws nothing and logs one line (tvr__setPathLimits).
    int maxPathPoints;
    int maxPathVertices;
    int pathOverLimit; // set when recording or flattening hit maxPathPoints; cleared by tvrBeginPath
    // Size of the frame begun last (0 before the first): glyphs wholly outside it make no vertices.
    float viewWidth, viewHeight;
} TVRcontext;

// Defaults of the path bounds: 2,500,000 flattened points (80 MB), 6,000,000 vertices (144 MB) per fill or
// stroke. A fill over the vertex bound with its anti-aliased edge is drawn without it when that fits.
#define TVR_DEFAULT_MAX_PATH_POINTS 2500000
#define TVR_DEFAULT_MAX_PATH_VERTICES 6000000

typedef struct TextRow {
    const char* start;
    const char* end;
    const char* next;
    float width;
    float minx, maxx;
} TextRow;

typedef struct GlyphPosition {
    const char* str;
    float x;
    float minx, maxx;
} GlyphPosition;

// Filled by tvrBackendText for its callback.
typedef struct TVRbackendText {
    float size;
    float spacing;
    float blur;
    int align;
    int fontId;
    float x, y;
    float invScale;
    float transform[6];
    TVRcolor innerColor;
    TVRcolor outerColor;
} TVRbackendText;

typedef int (*TVRbackendTextCallback)(const char* string, int length, TVRbackendText* record, TVRvertex* verts);

// Context, frames and state.
TVR_EXPORT TVRcontext* tvrCreateInternal(const TVRbackendParams* params);
TVR_EXPORT void tvrDeleteInternal(TVRcontext* ctx);
TVR_EXPORT TVRbackendParams* tvrInternalParams(TVRcontext* ctx);
TVR_EXPORT void tvr__setDevicePixelRatio(TVRcontext* ctx, float ratio);
// Sets the bounds of one path (flattened points, vertices of one fill or stroke); 0 or less takes the default.
TVR_EXPORT void tvr__setPathLimits(TVRcontext* ctx, int maxPoints, int maxVertices);
TVR_EXPORT void tvrBeginFrame(TVRcontext* ctx, float width, float height);
TVR_EXPORT void tvrCancelFrame(TVRcontext* ctx);
TVR_EXPORT void tvrEndFrame(TVRcontext* ctx);
TVR_EXPORT void tvrSave(TVRcontext* ctx);
TVR_EXPORT void tvrRestore(TVRcontext* ctx);
TVR_EXPORT void tvrReset(TVRcontext* ctx);
TVR_EXPORT TVRrenderState* tvr__getState(TVRcontext* ctx);
TVR_EXPORT void tvr__setState(TVRcontext* ctx, const TVRrenderState* state);
TVR_EXPORT void tvrShapeAntiAlias(TVRcontext* ctx, int enabled);
TVR_EXPORT void tvrStrokeWidth(TVRcontext* ctx, float width);
TVR_EXPORT void tvrMiterLimit(TVRcontext* ctx, float limit);
TVR_EXPORT void tvrLineCap(TVRcontext* ctx, int cap);
TVR_EXPORT void tvrLineJoin(TVRcontext* ctx, int join);
TVR_EXPORT void tvrGlobalAlpha(TVRcontext* ctx, float alpha);
TVR_EXPORT void tvrGlobalCompositeOperation(TVRcontext* ctx, int op);
TVR_EXPORT void tvrGlobalCompositeBlendFunc(TVRcontext* ctx, int srcFactor, int dstFactor);
TVR_EXPORT void tvrGlobalCompositeBlendFuncSeparate(TVRcontext* ctx, int srcColor, int dstColor, int srcAlpha,
                                                    int dstAlpha);

// Transforms (arrays of six floats).
TVR_EXPORT void tvrTransformTranslate(float* t, float tx, float ty);
TVR_EXPORT void tvrTransformScale(float* t, float sx, float sy);
TVR_EXPORT void tvrTransformMultiply(float* t, const float* s);
TVR_EXPORT int tvrTransformInverse(float* inv, const float* t);
TVR_EXPORT void tvrTransformPoint(float* dx, float* dy, const float* t, float sx, float sy);
TVR_EXPORT void tvrTransform(TVRcontext* ctx, float a, float b, float c, float d, float e, float f);
TVR_EXPORT void tvrTranslate(TVRcontext* ctx, float x, float y);
TVR_EXPORT void tvrRotate(TVRcontext* ctx, float angle);
TVR_EXPORT void tvrSkewX(TVRcontext* ctx, float angle);
TVR_EXPORT void tvrSkewY(TVRcontext* ctx, float angle);
TVR_EXPORT void tvrScale(TVRcontext* ctx, float x, float y);
TVR_EXPORT void tvrResetTransform(TVRcontext* ctx);
TVR_EXPORT void tvrSetTransform(TVRcontext* ctx, float a, float b, float c, float d, float e, float f);

// Colours and paints.
TVR_EXPORT TVRcolor tvrRGB(unsigned char r, unsigned char g, unsigned char b);
TVR_EXPORT TVRcolor tvrRGBf(float r, float g, float b);
TVR_EXPORT TVRcolor tvrRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
TVR_EXPORT TVRcolor tvrRGBAf(float r, float g, float b, float a);
TVR_EXPORT TVRcolor tvrTransRGBA(TVRcolor color, unsigned char a);
TVR_EXPORT TVRcolor tvrTransRGBAf(TVRcolor color, float a);
TVR_EXPORT TVRcolor tvrLerpRGBA(TVRcolor c0, TVRcolor c1, float u);
TVR_EXPORT TVRcolor tvrHSL(float h, float s, float l);
TVR_EXPORT TVRcolor tvrHSLA(float h, float s, float l, unsigned char a);
// A linear gradient from (sx, sy) in innerColor to (ex, ey) in outerColor, each colour going on past its end.
TVR_EXPORT TVRpaint tvrLinearGradient(TVRcontext* ctx, float sx, float sy, float ex, float ey, TVRcolor innerColor,
                                      TVRcolor outerColor);
TVR_EXPORT TVRpaint tvrRadialGradient(TVRcontext* ctx, float cx, float cy, float innerRadius, float outerRadius,
                                      TVRcolor innerColor, TVRcolor outerColor);
TVR_EXPORT TVRpaint tvrBoxGradient(TVRcontext* ctx, float x, float y, float w, float h, float r, float f,
                                   TVRcolor innerColor, TVRcolor outerColor);
// A box shadow: the rounded rectangle (x, y, w, h, corner radius r) in innerColor blurred by a Gaussian of standard
// deviation sigma into outerColor (sigma 0: the sharp rectangle, edges anti-aliased).
TVR_EXPORT TVRpaint tvrShadowGradient(TVRcontext* ctx, float x, float y, float w, float h, float r, float sigma,
                                      TVRcolor innerColor, TVRcolor outerColor);
TVR_EXPORT TVRpaint tvrImagePattern(TVRcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                                    float alpha);
TVR_EXPORT void tvrFillColor(TVRcontext* ctx, TVRcolor color);
TVR_EXPORT void tvrStrokeColor(TVRcontext* ctx, TVRcolor color);
TVR_EXPORT void tvrFillPaint(TVRcontext* ctx, TVRpaint paint);
TVR_EXPORT void tvrStrokePaint(TVRcontext* ctx, TVRpaint paint);

// Images and the scissor stack.
TVR_EXPORT int tvrCreateImage(TVRcontext* ctx, const char* path, int imageFlags);
TVR_EXPORT int tvrCreateImageRGBA(TVRcontext* ctx, int width, int height, int imageFlags, const unsigned char* pixels);
TVR_EXPORT void tvrUpdateImage(TVRcontext* ctx, int image, const unsigned char* pixels);
TVR_EXPORT void tvrUpdateImageRegion(TVRcontext* ctx, int image, int x, int y, int width, int height,
                                     const unsigned char* pixels);
TVR_EXPORT void tvrImageSize(TVRcontext* ctx, int image, int* width, int* height);
TVR_EXPORT void tvrDeleteImage(TVRcontext* ctx, int image);
TVR_EXPORT void tvrScissor(TVRcontext* ctx, float x, float y, float w, float h);
TVR_EXPORT void tvrIntersectScissor(TVRcontext* ctx, float x, float y, float w, float h);
// As tvrIntersectScissor, and cuts to the rectangle's rounded corners too (radii as TVRscissor's roundRadii); the
// corners replace those of a rounded scissor in force, whose rectangle still cuts.
TVR_EXPORT void tvrIntersectRoundedScissor(TVRcontext* ctx, float x, float y, float w, float h, const float radii[8]);
TVR_EXPORT void tvrResetScissor(TVRcontext* ctx);
TVR_EXPORT void tvrPopScissor(TVRcontext* ctx);

// Paths and shapes.
TVR_EXPORT void tvrBeginPath(TVRcontext* ctx);
TVR_EXPORT void tvrMoveTo(TVRcontext* ctx, float x, float y);
TVR_EXPORT void tvrLineTo(TVRcontext* ctx, float x, float y);
TVR_EXPORT void tvrBezierTo(TVRcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
TVR_EXPORT void tvrQuadTo(TVRcontext* ctx, float cx, float cy, float x, float y);
TVR_EXPORT void tvrClosePath(TVRcontext* ctx);
TVR_EXPORT void tvrPathWinding(TVRcontext* ctx, int direction);
TVR_EXPORT void tvrArc(TVRcontext* ctx, float cx, float cy, float r, float a0, float a1, int direction);
TVR_EXPORT void tvrArcTo(TVRcontext* ctx, float x1, float y1, float x2, float y2, float radius);
TVR_EXPORT void tvrRect(TVRcontext* ctx, float x, float y, float w, float h);
TVR_EXPORT void tvrRoundedRect(TVRcontext* ctx, float x, float y, float w, float h, float r);
TVR_EXPORT void tvrRoundedRectVarying(TVRcontext* ctx, float x, float y, float w, float h, float radTopLeft,
                                      float radTopRight, float radBottomRight, float radBottomLeft);
TVR_EXPORT void tvrEllipse(TVRcontext* ctx, float cx, float cy, float rx, float ry);
TVR_EXPORT void tvrCircle(TVRcontext* ctx, float cx, float cy, float r);
TVR_EXPORT void tvrQuad(TVRcontext* ctx, const float xs[4], const float ys[4]);
TVR_EXPORT void tvrFill(TVRcontext* ctx);
TVR_EXPORT void tvrStroke(TVRcontext* ctx);

// Text.
TVR_EXPORT int tvrCreateFont(TVRcontext* ctx, const char* name, const char* path);
TVR_EXPORT int tvrCreateFontAtIndex(TVRcontext* ctx, const char* name, const char* path, int fontIndex);
TVR_EXPORT int tvrCreateFontMem(TVRcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData);
TVR_EXPORT int tvrCreateFontMemAtIndex(TVRcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData,
                                       int fontIndex);
TVR_EXPORT int tvrFindFont(TVRcontext* ctx, const char* name);
TVR_EXPORT int tvrAddFallbackFontId(TVRcontext* ctx, int baseFont, int fallbackFont);
TVR_EXPORT int tvrAddFallbackFont(TVRcontext* ctx, const char* baseFont, const char* fallbackFont);
TVR_EXPORT void tvrResetFallbackFontsId(TVRcontext* ctx, int baseFont);
TVR_EXPORT void tvrResetFallbackFonts(TVRcontext* ctx, const char* baseFont);
// Asked for a code point that neither a font nor its fallbacks have: the id of a font that has it (it becomes
// one of the font's fallbacks), or -1.
TVR_EXPORT void tvrSetMissingGlyphCallback(TVRcontext* ctx, int (*callback)(void* uptr, int font, unsigned int codepoint),
                                           void* uptr);
TVR_EXPORT void tvrFontSize(TVRcontext* ctx, float size);
TVR_EXPORT void tvrFontBlur(TVRcontext* ctx, float blur);
TVR_EXPORT void tvrTextLetterSpacing(TVRcontext* ctx, float spacing);
TVR_EXPORT void tvrTextLineHeight(TVRcontext* ctx, float lineHeight);
TVR_EXPORT void tvrTextAlign(TVRcontext* ctx, int align);
TVR_EXPORT void tvrFontFaceId(TVRcontext* ctx, int font);
TVR_EXPORT void tvrFontFace(TVRcontext* ctx, const char* font);
TVR_EXPORT float tvrTextCalculateVertex(TVRcontext* ctx, const float* xform, const char* string, const char* end,
                                        TVRvertex** verts, int* nverts, float x, float y);
TVR_EXPORT int tvrTextFlush(TVRcontext* ctx, TVRvertex* verts, int nverts);
TVR_EXPORT float tvrText(TVRcontext* ctx, float x, float y, const char* string, const char* end);
// A glyph of a shaped run: a glyph index of the font `font`, its pen position on the baseline in user units.
typedef struct TVRglyph {
    unsigned int glyph;
    int font;
    float x, y;
} TVRglyph;
// Draws glyphs at their positions with every face at an em of `em` user units, in the fill colour and font blur.
TVR_EXPORT void tvrGlyphs(TVRcontext* ctx, const TVRglyph* glyphs, int count, float em);
TVR_EXPORT float tvrTextWithTransform(TVRcontext* ctx, const float* xform, const char* string, const char* end, float x,
                                      float y);
TVR_EXPORT void tvrTextBox(TVRcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end);
TVR_EXPORT float tvrTextBounds(TVRcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
TVR_EXPORT void tvrTextBoxBounds(TVRcontext* ctx, float x, float y, float breakRowWidth, const char* string,
                                 const char* end, float* bounds);
TVR_EXPORT void tvrTextMetrics(TVRcontext* ctx, float* ascender, float* descender, float* lineh, float* emHeight);
TVR_EXPORT int tvrTextBreakLines(TVRcontext* ctx, const char* string, const char* end, float breakRowWidth,
                                 TextRow* rows, int maxRows);
TVR_EXPORT int tvrTextGlyphPositions(TVRcontext* ctx, float x, float y, const char* string, const char* end,
                                     GlyphPosition* positions, int maxPositions);
TVR_EXPORT float tvrBackendText(TVRcontext* ctx, const char* string, const char* end, TVRbackendText* record,
                                TVRbackendTextCallback callback, float x, float y);
TVR_EXPORT void tvr__flushTextTexture(TVRcontext* ctx);
TVR_EXPORT void tvr__renderText(TVRcontext* ctx, TVRvertex* verts, int nverts);

#ifdef __cplusplus
}
#endif
