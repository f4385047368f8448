// The renderer's internal steps, visible to its own sources and tests; not part of the installed interface.
#pragma once

#include "tvr/tvr.h"

#ifdef __cplusplus
extern "C" {
#endif

// Steps of fill and stroke.
void tvr__flattenPaths(TVRcontext* ctx);
void tvr__addPoint(TVRcontext* ctx, float x, float y, int flags);
void tvr__tesselateBezier(TVRcontext* ctx, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, int depth, int flags);
void tvr__calculateJoins(TVRcontext* ctx, float w, int lineJoin, float miterLimit);
TVRvertex* tvr__bevelJoin(TVRvertex* dst, const TVRpaint* paint, TVRpoint* p0, TVRpoint* p1, float lw, float rw,
                          float lu, float ru);
int tvr__expandFill(TVRcontext* ctx, float w);
int tvr__expandStroke(TVRcontext* ctx, float w, float aa, int lineCap, int lineJoin, float miterLimit);

// Text.
int tvr__allocTextAtlas(TVRcontext* ctx);
// The paint's inner and outer colours as vertex bytes: each component times 255, its low 8 bits (non-finite: 0).
void tvr__paintBytes(const TVRpaint* paint, unsigned char* inner, unsigned char* outer);

#ifdef __cplusplus
}
#endif
