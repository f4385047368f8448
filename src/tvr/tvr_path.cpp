// Path recording, shapes, flattening, joins, fill and stroke expansion.
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tvr/tvr.h"
#include "tvr/tvr_internal.h"
#include "tvr/tvr_log.h"

namespace {

// Values of TVRcontext::pathOverLimit.
constexpr int kPathOverPoints = 1;
// Set in place of kPathOverPoints when an array could not grow, so that refusedOverLimit can log
// the right cause. Either non-zero value stops the path from being drawn.
constexpr int kPathOutOfMemory = 2;

constexpr float kPi = 3.14159265358979323846264338327f;
// Distance of a cubic's control points from the ends of a quarter circle, as a fraction of the
// radius: 4/3 · tan(22.5°) = 0.5523.
constexpr float kKappa90 = 0.5522847493f;

// Commands are stored as floats in the same array as their coordinates; such small whole numbers
// are exact in a float. The values that follow each are 2 for a move or line, 6 for a curve, 0 for
// a close and 1 for a winding.
enum Commands { TVR_MOVETO = 0, TVR_LINETO = 1, TVR_BEZIERTO = 2, TVR_CLOSE = 3, TVR_WINDING = 4 };

float minf(float a, float b) {
    return a < b ? a : b;
}
float maxf(float a, float b) {
    return a > b ? a : b;
}
float clampf(float a, float mn, float mx) {
    return a < mn ? mn : (a > mx ? mx : a);
}
// Float to int within [lo, hi]; NaN gives lo. Page values reach these conversions.
int toInt(float v, int lo, int hi) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is caught
    // here. Casting NaN or an out-of-range float to int is undefined.
    if (!(v > (float)lo))
        return lo;
    if (!(v < (float)hi))
        return hi;
    return (int)v;
}

// The sign tells tvrArcTo on which side of the corner the arc's centre lies: (-1, 0) with (0, 1)
// gives 0 · 0 - (-1 · 1) = 1.
float cross(float dx0, float dy0, float dx1, float dy1) {
    return dx1 * dy0 - dx0 * dy1;
}

// Returns the length from before the scaling. A vector no longer than 1e-6 is left as it is, which
// avoids a division by zero.
float normalize(float* x, float* y) {
    float d = sqrtf((*x) * (*x) + (*y) * (*y));
    if (d > 1e-6f) {
        float id = 1.0f / d;
        *x *= id;
        *y *= id;
    }
    return d;
}

// Compares squares to spare the root. The comparison is strict, so with a tolerance of 0 not even
// identical points count as equal.
int ptEquals(float x1, float y1, float x2, float y2, float tol) {
    float dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Returns the squared distance to the segment from p to q, so callers compare it with tol · tol.
// The clamp of t makes points beyond an end measure to that end; when p and q coincide, t stays 0
// and the distance is to p.
float distPtSeg(float x, float y, float px, float py, float qx, float qy) {
    float pqx = qx - px, pqy = qy - py;
    float dx = x - px, dy = y - py;
    float d = pqx * pqx + pqy * pqy;
    float t = pqx * dx + pqy * dy;
    if (d > 0)
        t /= d;
    t = clampf(t, 0.0f, 1.0f);
    dx = px + t * pqx - x;
    dy = py + t * pqy - y;
    return dx * dx + dy * dy;
}

// Keeps the low 8 bits and does not saturate: 1.0 gives 255, while 1.5 gives 382 and so 126. The
// range test keeps the cast to int defined and turns NaN into 0.
unsigned char colorByte(float c) {
    float v = c * 255.0f;
    if (!(v > -2.0e9f && v < 2.0e9f))
        v = 0.0f;
    return (unsigned char)((int)v & 0xff);
}

// Colour words of the shape being expanded, set once per expansion.
struct VertColors {
    unsigned char inner[4];
    unsigned char outer[4];
};

// Writes one vertex. In the shapes built here u runs across the strip, with 0.5 in the middle, and
// v is 1 except at the outer edge of a butt or square cap, where it is 0.
inline void vset(TVRvertex* vtx, float x, float y, float u, float v, const VertColors& c) {
    vtx->x = x;
    vtx->y = y;
    memcpy(vtx->innerRGBA, c.inner, 4);
    memcpy(vtx->outerRGBA, c.outer, 4);
    vtx->u = u;
    vtx->v = v;
}

// Writes a join as left and right pairs of a triangle strip and returns the position after them: 8
// vertices when p1 has TVR_PT_BEVEL, else 10. strokeVertexCount relies on these two numbers. The
// normals (dy, -dx) of the segments before and after p1 point left, so lw and lu belong to the
// left side, rw and ru to the right.
TVRvertex* bevelJoinC(TVRvertex* dst, const VertColors& c, TVRpoint* p0, TVRpoint* p1, float lw, float rw, float lu,
                      float ru) {
    float rx0, ry0, rx1, ry1;
    float lx0, ly0, lx1, ly1;
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;

    if (p1->flags & TVR_PT_LEFT) {
        // On a left turn the left side is the inner one. With an inner bevel the two segments keep
        // separate offset points, because the shared mitre point would lie beyond the end of a
        // short segment.
        if (p1->flags & TVR_PT_INNERBEVEL) {
            lx0 = p1->x + dlx0 * lw;
            ly0 = p1->y + dly0 * lw;
            lx1 = p1->x + dlx1 * lw;
            ly1 = p1->y + dly1 * lw;
        } else {
            lx0 = lx1 = p1->x + p1->extrudeX * lw;
            ly0 = ly1 = p1->y + p1->extrudeY * lw;
        }
        vset(dst++, lx0, ly0, lu, 1, c);
        vset(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1, c);
        // The repeated pair makes triangles of no area, which lets the strip go on to the bevel
        // across the outer side without a break.
        if (p1->flags & TVR_PT_BEVEL) {
            vset(dst++, lx0, ly0, lu, 1, c);
            vset(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1, c);
            vset(dst++, lx1, ly1, lu, 1, c);
            vset(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1, c);
        } else {
            // Just the inner side is bevelled here, so the outer side keeps its mitre tip. The
            // strip reaches the tip through the centre point, whose u of 0.5 is the middle of the
            // stroke.
            rx0 = p1->x - p1->extrudeX * rw;
            ry0 = p1->y - p1->extrudeY * rw;
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
            vset(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1, c);
            vset(dst++, rx0, ry0, ru, 1, c);
            vset(dst++, rx0, ry0, ru, 1, c);
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
            vset(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1, c);
        }
        vset(dst++, lx1, ly1, lu, 1, c);
        vset(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1, c);
    } else {
        // A right turn mirrors the case above: the right side is now the inner one and the left
        // side carries the bevel or the mitre tip. The vertex counts stay 8 and 10.
        if (p1->flags & TVR_PT_INNERBEVEL) {
            rx0 = p1->x - dlx0 * rw;
            ry0 = p1->y - dly0 * rw;
            rx1 = p1->x - dlx1 * rw;
            ry1 = p1->y - dly1 * rw;
        } else {
            rx0 = rx1 = p1->x - p1->extrudeX * rw;
            ry0 = ry1 = p1->y - p1->extrudeY * rw;
        }
        vset(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1, c);
        vset(dst++, rx0, ry0, ru, 1, c);
        if (p1->flags & TVR_PT_BEVEL) {
            vset(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1, c);
            vset(dst++, rx0, ry0, ru, 1, c);
            vset(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1, c);
            vset(dst++, rx1, ry1, ru, 1, c);
        } else {
            lx0 = p1->x + p1->extrudeX * lw;
            ly0 = p1->y + p1->extrudeY * lw;
            vset(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1, c);
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
            vset(dst++, lx0, ly0, lu, 1, c);
            vset(dst++, lx0, ly0, lu, 1, c);
            vset(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1, c);
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
        }
        vset(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1, c);
        vset(dst++, rx1, ry1, ru, 1, c);
    }
    return dst;
}

// Divisions of the arc of a round join at p1; the join writes 2·n + 4 vertices.
int roundJoinDivs(const TVRpoint* p0, const TVRpoint* p1, int ncap) {
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    float arc;
    if (p1->flags & TVR_PT_LEFT) {
        float a0 = atan2f(-dly0, -dlx0);
        float a1 = atan2f(-dly1, -dlx1);
        // atan2f jumps by a full turn at ±π. Unwinding a1 below a0 makes the arc run around the
        // outer side in the direction of the turn, with a length that is not negative.
        if (a1 > a0)
            a1 -= kPi * 2;
        arc = a0 - a1;
    } else {
        float a0 = atan2f(dly0, dlx0);
        float a1 = atan2f(dly1, dlx1);
        if (a1 < a0)
            a1 += kPi * 2;
        arc = a1 - a0;
    }
    // The share of a half circle's ncap divisions that this arc needs: a quarter turn with ncap 9
    // gives 4.5, rounded up to 5, so the join writes 14 vertices. At least 2 are needed because
    // roundJoin divides by n - 1.
    int n = toInt(ceilf((arc / kPi) * ncap), 2, ncap);
    return n < 2 ? 2 : (n > ncap ? ncap : n);
}

// Like bevelJoinC, but rounds the outer side with a fan of centre and rim pairs between an opening
// and a closing pair. It takes its divisions from roundJoinDivs, as strokeVertexCount does; a
// change to one of the two uses would make the strip and its reserved room disagree.
TVRvertex* roundJoin(TVRvertex* dst, const VertColors& c, TVRpoint* p0, TVRpoint* p1, float lw, float rw, float lu,
                     float ru, int ncap) {
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    if (p1->flags & TVR_PT_LEFT) {
        float lx0, ly0, lx1, ly1;
        if (p1->flags & TVR_PT_INNERBEVEL) {
            lx0 = p1->x + dlx0 * lw;
            ly0 = p1->y + dly0 * lw;
            lx1 = p1->x + dlx1 * lw;
            ly1 = p1->y + dly1 * lw;
        } else {
            lx0 = lx1 = p1->x + p1->extrudeX * lw;
            ly0 = ly1 = p1->y + p1->extrudeY * lw;
        }
        float a0 = atan2f(-dly0, -dlx0);
        float a1 = atan2f(-dly1, -dlx1);
        if (a1 > a0)
            a1 -= kPi * 2;
        vset(dst++, lx0, ly0, lu, 1, c);
        vset(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1, c);
        int n = roundJoinDivs(p0, p1, ncap);
        for (int i = 0; i < n; i++) {
            // Dividing by n - 1 puts the first rim point on a0 and the last on a1, so the arc
            // meets the straight sides of both segments.
            float u = i / (float)(n - 1);
            float a = a0 + u * (a1 - a0);
            float rx = p1->x + cosf(a) * rw;
            float ry = p1->y + sinf(a) * rw;
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
            vset(dst++, rx, ry, ru, 1, c);
        }
        vset(dst++, lx1, ly1, lu, 1, c);
        vset(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1, c);
    } else {
        float rx0, ry0, rx1, ry1;
        if (p1->flags & TVR_PT_INNERBEVEL) {
            rx0 = p1->x - dlx0 * rw;
            ry0 = p1->y - dly0 * rw;
            rx1 = p1->x - dlx1 * rw;
            ry1 = p1->y - dly1 * rw;
        } else {
            rx0 = rx1 = p1->x - p1->extrudeX * rw;
            ry0 = ry1 = p1->y - p1->extrudeY * rw;
        }
        float a0 = atan2f(dly0, dlx0);
        float a1 = atan2f(dly1, dlx1);
        if (a1 < a0)
            a1 += kPi * 2;
        vset(dst++, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1, c);
        vset(dst++, rx0, ry0, ru, 1, c);
        int n = roundJoinDivs(p0, p1, ncap);
        for (int i = 0; i < n; i++) {
            float u = i / (float)(n - 1);
            float a = a0 + u * (a1 - a0);
            float lx = p1->x + cosf(a) * lw;
            float ly = p1->y + sinf(a) * lw;
            vset(dst++, lx, ly, lu, 1, c);
            vset(dst++, p1->x, p1->y, 0.5f, 1, c);
        }
        vset(dst++, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1, c);
        vset(dst++, rx1, ry1, ru, 1, c);
    }
    return dst;
}

// Moves the cap's edge back by d from p and writes four vertices: an outer pair aa further out
// with v 0, then the pair with v 1 where the body begins. The soft end lies between the pairs;
// with aa 0 they coincide.
TVRvertex* buttCapStart(TVRvertex* dst, const VertColors& col, TVRpoint* p, float dx, float dy, float w, float d,
                        float aa, float u0, float u1) {
    float px = p->x - dx * d;
    float py = p->y - dy * d;
    float dlx = dy, dly = -dx;
    vset(dst++, px + dlx * w - dx * aa, py + dly * w - dy * aa, u0, 0, col);
    vset(dst++, px - dlx * w - dx * aa, py - dly * w - dy * aa, u1, 0, col);
    vset(dst++, px + dlx * w, py + dly * w, u0, 1, col);
    vset(dst++, px - dlx * w, py - dly * w, u1, 1, col);
    return dst;
}

// The same four vertices in the opposite order, since the strip reaches the body's pair first and
// leaves through the soft edge.
TVRvertex* buttCapEnd(TVRvertex* dst, const VertColors& col, TVRpoint* p, float dx, float dy, float w, float d,
                      float aa, float u0, float u1) {
    float px = p->x + dx * d;
    float py = p->y + dy * d;
    float dlx = dy, dly = -dx;
    vset(dst++, px + dlx * w, py + dly * w, u0, 1, col);
    vset(dst++, px - dlx * w, py - dly * w, u1, 1, col);
    vset(dst++, px + dlx * w + dx * aa, py + dly * w + dy * aa, u0, 0, col);
    vset(dst++, px - dlx * w + dx * aa, py - dly * w + dy * aa, u1, 0, col);
    return dst;
}

// Sweeps half a circle behind p from the right side to the left, pairing each rim point with the
// centre, then writes the left and right pair that the body continues from. That makes 2 · ncap +
// 2 vertices. ncap must be at least 2 for the division below, which curveDivs ensures.
TVRvertex* roundCapStart(TVRvertex* dst, const VertColors& col, TVRpoint* p, float dx, float dy, float w, int ncap,
                         float u0, float u1) {
    float px = p->x, py = p->y;
    float dlx = dy, dly = -dx;
    for (int i = 0; i < ncap; i++) {
        float a = i / (float)(ncap - 1) * kPi;
        float ax = cosf(a) * w, ay = sinf(a) * w;
        vset(dst++, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, u0, 1, col);
        vset(dst++, px, py, 0.5f, 1, col);
    }
    vset(dst++, px + dlx * w, py + dly * w, u0, 1, col);
    vset(dst++, px - dlx * w, py - dly * w, u1, 1, col);
    return dst;
}

// Mirror of roundCapStart: the body's last pair comes first, then the half circle ahead of p from
// right to left, again 2 · ncap + 2 vertices.
TVRvertex* roundCapEnd(TVRvertex* dst, const VertColors& col, TVRpoint* p, float dx, float dy, float w, int ncap,
                       float u0, float u1) {
    float px = p->x, py = p->y;
    float dlx = dy, dly = -dx;
    vset(dst++, px + dlx * w, py + dly * w, u0, 1, col);
    vset(dst++, px - dlx * w, py - dly * w, u1, 1, col);
    for (int i = 0; i < ncap; i++) {
        float a = i / (float)(ncap - 1) * kPi;
        float ax = cosf(a) * w, ay = sinf(a) * w;
        vset(dst++, px, py, 0.5f, 1, col);
        vset(dst++, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, u0, 1, col);
    }
    return dst;
}

// The cap at an open end of a stroke whose end segment runs from p0 to p1: at p0 for the start, at p1 for the end.
TVRvertex* strokeCap(TVRvertex* dst, const VertColors& col, TVRpoint* p0, TVRpoint* p1, bool atEnd, int lineCap,
                     float w, float aa, int ncap, float u0, float u1) {
    float dx = p1->x - p0->x;
    float dy = p1->y - p0->y;
    normalize(&dx, &dy);
    if (lineCap == TVR_BUTT || lineCap == TVR_SQUARE) {
        // Places the soft edge around the true end. With aa 1 a butt ramp runs from 0.5 inside the
        // end point to 0.5 beyond it. For a square cap w already includes aa / 2: a half width of
        // 5 arrives as 5.5, and the ramp runs from 4.5 to 5.5 beyond the point, centred on 5.
        const float d = lineCap == TVR_BUTT ? -aa * 0.5f : w - aa;
        return atEnd ? buttCapEnd(dst, col, p1, dx, dy, w, d, aa, u0, u1)
                     : buttCapStart(dst, col, p0, dx, dy, w, d, aa, u0, u1);
    }
    if (lineCap == TVR_ROUND)
        return atEnd ? roundCapEnd(dst, col, p1, dx, dy, w, ncap, u0, u1)
                     : roundCapStart(dst, col, p0, dx, dy, w, ncap, u0, u1);
    // Other cap values write no vertices, and strokeVertexCount adds none for them.
    return dst;
}

// Divisions for an arc of radius r: da is the angle one division may span for the given tolerance.
// With r 5 and tol 0.25, da is 2 · acos(5 / 5.25), about 0.62, so a half circle takes 5.07,
// rounded up to 6. A tolerance of 0 makes the quotient infinite and ends at 4096.
int curveDivs(float r, float arc, float tol) {
    float da = acosf(r / (r + tol)) * 2.0f;
    return toInt(ceilf(arc / da), 2, 4096);
}

// Makes room for `more` items after the first `count`, growing by half the capacity beyond the need; false when
// out of memory (the array is kept).
template <typename T> bool reserveMore(T*& items, int& capacity, int count, int more) {
    if (count + more <= capacity)
        return true;
    // With 10 items in a full array of 10, one more grows it to 10 + 1 + 5 = 16, so that adding
    // points one by one does not reallocate each time.
    int grown = count + more + capacity / 2;
    // realloc may move the array, so pointers into it taken before this call must not be used
    // after it. On failure the old block stays valid, which is why items is replaced only after
    // the check.
    T* p = (T*)realloc(items, sizeof(T) * grown);
    if (p == nullptr)
        return false;
    items = p;
    capacity = grown;
    return true;
}

// Appends one sequence of commands; a sequence that ends with a point moves the pen there.
void appendCommands(TVRcontext* ctx, float* vals, int nvals, int setPen, float penX, float penY) {
    // The coordinates are transformed below as they are recorded, so a later change of the
    // transform does not move what is already in the path.
    TVRrenderState* state = tvr__getState(ctx);
    // A command yields at least one point; seven floats hold the largest one.
    if ((int64_t)ctx->commandCount + nvals > (int64_t)ctx->maxPathPoints * 7) {
        ctx->pathOverLimit = kPathOverPoints;
        return;
    }
    if (!reserveMore(ctx->commands, ctx->commandCapacity, ctx->commandCount, nvals)) {
        ctx->pathOverLimit = kPathOutOfMemory;
        return;
    }
    // The pen keeps untransformed coordinates, because tvrQuadTo and tvrArcTo combine it with user
    // coordinates that are transformed later. A refused sequence returns before this and leaves
    // the pen where it was.
    if (setPen) {
        ctx->penX = penX;
        ctx->penY = penY;
    }
    int i = 0;
    while (i < nvals) {
        // The walk has to step by the exact length of each command; a wrong step would read a
        // coordinate as a command.
        int cmd = (int)vals[i];
        switch (cmd) {
        case TVR_MOVETO:
        case TVR_LINETO:
            // A command cut short by the end of the sequence has no point to move.
            if (i + 3 <= nvals)
                tvrTransformPoint(&vals[i + 1], &vals[i + 2], state->transform, vals[i + 1], vals[i + 2]);
            i += 3;
            break;
        case TVR_BEZIERTO:
            if (i + 7 <= nvals) {
                tvrTransformPoint(&vals[i + 1], &vals[i + 2], state->transform, vals[i + 1], vals[i + 2]);
                tvrTransformPoint(&vals[i + 3], &vals[i + 4], state->transform, vals[i + 3], vals[i + 4]);
                tvrTransformPoint(&vals[i + 5], &vals[i + 6], state->transform, vals[i + 5], vals[i + 6]);
            }
            i += 7;
            break;
        case TVR_CLOSE:
            i++;
            break;
        case TVR_WINDING:
            i += 2;
            break;
        default:
            i++;
        }
    }
    memcpy(&ctx->commands[ctx->commandCount], vals, nvals * sizeof(float));
    ctx->commandCount += nvals;
}

// Opens a path whose points start at the current end of the shared point array, so points added
// from now on belong to it. It is TVR_CCW and open until a winding or close command says
// otherwise.
void addPath(TVRcontext* ctx) {
    TVRtessCache* cache = ctx->cache;
    if (!reserveMore(cache->paths, cache->pathCapacity, cache->pathCount, 1)) {
        ctx->pathOverLimit = kPathOutOfMemory;
        return;
    }
    TVRpath* path = &cache->paths[cache->pathCount];
    memset(path, 0, sizeof(*path));
    path->first = cache->pointCount;
    path->winding = TVR_CCW;
    cache->pathCount++;
}

TVRpath* lastPath(TVRcontext* ctx) {
    if (ctx->cache->pathCount > 0)
        return &ctx->cache->paths[ctx->cache->pathCount - 1];
    return nullptr;
}

// The last point of the whole cache, not of the last path. tvr__addPoint therefore checks the
// path's own count before merging with it.
TVRpoint* lastPoint(TVRcontext* ctx) {
    if (ctx->cache->pointCount > 0)
        return &ctx->cache->points[ctx->cache->pointCount - 1];
    return nullptr;
}

void closePath(TVRcontext* ctx) {
    TVRpath* path = lastPath(ctx);
    if (path == nullptr)
        return;
    path->closed = 1;
}

// Acts on the path opened last, so a winding command has an effect only after a move; before one
// it is ignored.
void pathWinding(TVRcontext* ctx, int winding) {
    TVRpath* path = lastPath(ctx);
    if (path == nullptr)
        return;
    path->winding = winding;
}

// Signed area from a fan of triangles around the first point. The corner order of tvrRect, (0,0),
// (0,1), (1,1), (1,0), gives (1 + 1) / 2 = 1, so a positive area is what this renderer calls
// TVR_CCW.
float polyArea(TVRpoint* pts, int npts) {
    float area = 0;
    for (int i = 2; i < npts; i++) {
        TVRpoint* a = &pts[0];
        TVRpoint* b = &pts[i - 1];
        TVRpoint* c = &pts[i];
        area += (c->x - a->x) * (b->y - a->y) - (b->x - a->x) * (c->y - a->y);
    }
    return area * 0.5f;
}

// Must run before the segment directions and lengths are worked out, since those describe the way
// to the next point and the swap changes which point is next.
void polyReverse(TVRpoint* pts, int npts) {
    int i = 0, j = npts - 1;
    while (i < j) {
        TVRpoint tmp = pts[i];
        pts[i] = pts[j];
        pts[j] = tmp;
        i++;
        j--;
    }
}

// Returns the context's one vertex buffer, which successive fills and strokes overwrite. The
// capacity is rounded up to a multiple of 256, so 300 vertices reserve 512; the first test keeps
// that rounding from overflowing an int.
TVRvertex* allocTempVerts(TVRcontext* ctx, int nverts) {
    if (nverts > INT_MAX - 0xff)
        return nullptr;
    if (nverts > ctx->cache->vertCapacity) {
        int cverts = (nverts + 0xff) & ~0xff;
        TVRvertex* verts = (TVRvertex*)realloc(ctx->cache->verts, sizeof(TVRvertex) * cverts);
        if (verts == nullptr)
            return nullptr;
        ctx->cache->verts = verts;
        ctx->cache->vertCapacity = cverts;
    }
    return ctx->cache->verts;
}

// A path that passed the point limit while recorded or flattened, or found no memory for its points, draws
// nothing.
bool refusedOverLimit(TVRcontext* ctx, const char* what) {
    // The flag is not cleared here, so a fill and a stroke of the same path are both refused until
    // tvrBeginPath.
    if (!ctx->pathOverLimit)
        return false;
    if (ctx->pathOverLimit == kPathOutOfMemory)
        TVR_LOG_WARNING("tvr: %s of a path: no memory for its points, not drawn", what);
    else
        TVR_LOG_WARNING("tvr: %s of a path over the limit of %d points, not drawn", what, ctx->maxPathPoints);
    return true;
}

// Returns 1 when the vertices are written, 0 without memory for them and -1 when they would pass
// the vertex limit. tvrFill tells these apart to decide on a second try.
int expandFill(TVRcontext* ctx, float w, bool quiet);

// Callers pass a copy of the state's paint, so the alpha set by the user is not changed by
// drawing.
void multiplyAlpha(TVRpaint* p, float a) {
    p->innerColor.a *= a;
    p->outerColor.a *= a;
}

} // namespace

extern "C" {

void tvr__paintBytes(const TVRpaint* paint, unsigned char* inner, unsigned char* outer) {
    for (int i = 0; i < 4; i++) {
        inner[i] = colorByte(paint->innerColor.rgba[i]);
        outer[i] = colorByte(paint->outerColor.rgba[i]);
    }
}

// Gives other sources access to the buffer behind allocTempVerts, which is local to this one. What
// a caller writes there lasts until the next fill, stroke or call of this function.
TVRvertex* tvr__allocTempVertsExt(TVRcontext* ctx, int nverts);
TVRvertex* tvr__allocTempVertsExt(TVRcontext* ctx, int nverts) {
    return allocTempVerts(ctx, nverts);
}

// Drops the recorded commands and the flattened result but keeps the arrays for reuse. Clearing
// pathCount is what makes tvr__flattenPaths work again for the new path.
void tvrBeginPath(TVRcontext* ctx) {
    ctx->pathOverLimit = 0;
    ctx->commandCount = 0;
    ctx->cache->pointCount = 0;
    ctx->cache->pathCount = 0;
}

void tvrMoveTo(TVRcontext* ctx, float x, float y) {
    float vals[] = {TVR_MOVETO, x, y};
    appendCommands(ctx, vals, 3, 1, x, y);
}

void tvrLineTo(TVRcontext* ctx, float x, float y) {
    float vals[] = {TVR_LINETO, x, y};
    appendCommands(ctx, vals, 3, 1, x, y);
}

void tvrBezierTo(TVRcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    float vals[] = {TVR_BEZIERTO, c1x, c1y, c2x, c2y, x, y};
    appendCommands(ctx, vals, 7, 1, x, y);
}

// Raises the quadratic to an exact cubic: each control point lies two thirds of the way from an
// end to (cx, cy). With the pen at 0, cx 3 and x 6, the control points are at 2 and 4.
void tvrQuadTo(TVRcontext* ctx, float cx, float cy, float x, float y) {
    float x0 = ctx->penX, y0 = ctx->penY;
    float vals[] = {TVR_BEZIERTO,
                    x0 + 2.0f / 3.0f * (cx - x0),
                    y0 + 2.0f / 3.0f * (cy - y0),
                    x + 2.0f / 3.0f * (cx - x),
                    y + 2.0f / 3.0f * (cy - y),
                    x,
                    y};
    appendCommands(ctx, vals, 7, 1, x, y);
}

// Leaves the pen at the last recorded point; it does not return to the start of the path.
void tvrClosePath(TVRcontext* ctx) {
    float vals[] = {TVR_CLOSE};
    appendCommands(ctx, vals, 1, 0, 0, 0);
}

void tvrPathWinding(TVRcontext* ctx, int dir) {
    float vals[] = {TVR_WINDING, (float)dir};
    appendCommands(ctx, vals, 2, 0, 0, 0);
}

void tvrArc(TVRcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir) {
    float px = 0, py = 0, ptanx = 0, ptany = 0;
    float vals[3 + 5 * 7 + 100];
    // An arc added to a path with commands is joined to it by a line; otherwise the arc starts the
    // path.
    int move = ctx->commandCount > 0 ? TVR_LINETO : TVR_MOVETO;

    // The sweep is brought to the sign of the direction: 0 to 2π for TVR_CW, -2π to 0 for TVR_CCW.
    // From π to 0 clockwise, da is -π and becomes π. A sweep of a full turn or more becomes
    // exactly one turn, which also bounds the loops below.
    float da = a1 - a0;
    if (dir == TVR_CW) {
        if (fabsf(da) >= kPi * 2) {
            da = kPi * 2;
        } else {
            while (da < 0.0f)
                da += kPi * 2;
        }
    } else {
        if (fabsf(da) >= kPi * 2) {
            da = -kPi * 2;
        } else {
            while (da > 0.0f)
                da -= kPi * 2;
        }
    }

    // Rounds to pieces of about a quarter turn: a full circle gives 4 + 0.5, so 4 pieces, and a
    // half circle 2. The limits turn a NaN angle into one piece and keep within the curves that
    // vals has room for.
    int ndivs = toInt(fabsf(da) / (kPi * 0.5f) + 0.5f, 1, 5);
    float hda = (da / (float)ndivs) / 2.0f;
    // Length of the control arms relative to the radius for half a piece's angle. For a quarter
    // turn, hda is 45° and the result 4/3 · 0.2929 / 0.7071 = 0.5523, the same as kKappa90. The
    // sign is turned for TVR_CCW because (-dy, dx) points towards growing angles.
    float kappa = fabsf(4.0f / 3.0f * (1.0f - cosf(hda)) / sinf(hda));
    if (dir == TVR_CCW)
        kappa = -kappa;

    int nvals = 0;
    float x = 0, y = 0;
    // Visits the ends of the pieces, one more than there are pieces. The first gives the move or
    // line; each later one gives a curve from the previous end, using the tangent kept in ptanx
    // and ptany. A full circle yields 3 + 4 · 7 = 31 values.
    for (int i = 0; i <= ndivs; i++) {
        float a = a0 + da * (i / (float)ndivs);
        float dx = cosf(a);
        float dy = sinf(a);
        x = cx + dx * r;
        y = cy + dy * r;
        float tanx = -dy * r * kappa;
        float tany = dx * r * kappa;
        if (i == 0) {
            vals[nvals++] = (float)move;
            vals[nvals++] = x;
            vals[nvals++] = y;
        } else {
            vals[nvals++] = TVR_BEZIERTO;
            vals[nvals++] = px + ptanx;
            vals[nvals++] = py + ptany;
            vals[nvals++] = x - tanx;
            vals[nvals++] = y - tany;
            vals[nvals++] = x;
            vals[nvals++] = y;
        }
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }
    appendCommands(ctx, vals, nvals, 1, x, y);
}

void tvrArcTo(TVRcontext* ctx, float x1, float y1, float x2, float y2, float radius) {
    // The arc starts from the pen, and without a command there is no pen position to use.
    if (ctx->commandCount == 0)
        return;
    float x0 = ctx->penX;
    float y0 = ctx->penY;
    float tol = ctx->distTolerance;
    // Where no arc can be fitted (two points coincide, the corner lies on the segment between the
    // others, or the radius is below the tolerance) the path goes straight to the corner.
    if (ptEquals(x0, y0, x1, y1, tol) || ptEquals(x1, y1, x2, y2, tol) ||
        distPtSeg(x1, y1, x0, y0, x2, y2) < tol * tol || radius < tol) {
        tvrLineTo(ctx, x1, y1);
        return;
    }
    float dx0 = x0 - x1, dy0 = y0 - y1;
    float dx1 = x2 - x1, dy1 = y2 - y1;
    normalize(&dx0, &dy0);
    normalize(&dx1, &dy1);
    // The angle between the rays from the corner to the pen and to (x2, y2). The arc touches both
    // rays at distance d = radius / tan(a / 2) from the corner, so a right angle with radius 10
    // gives d 10. For a very sharp corner d grows without bound, hence the cut-off.
    float a = acosf(dx0 * dx1 + dy0 * dy1);
    float d = radius / tanf(a / 2.0f);
    if (d > 10000.0f) {
        tvrLineTo(ctx, x1, y1);
        return;
    }
    float cx, cy, a0, a1;
    int dir;
    // The side to which the corner turns decides the centre. Pen (0,0), corner (10,0), target
    // (10,10) and radius 5 give cross 1, centre (5,5) and angles -90° to 0°: an arc from (5,0) to
    // (10,5). tvrArc adds the line from the pen to its start.
    if (cross(dx0, dy0, dx1, dy1) > 0.0f) {
        cx = x1 + dx0 * d + dy0 * radius;
        cy = y1 + dy0 * d + -dx0 * radius;
        a0 = atan2f(dx0, -dy0);
        a1 = atan2f(-dx1, dy1);
        dir = TVR_CW;
    } else {
        cx = x1 + dx0 * d + -dy0 * radius;
        cy = y1 + dy0 * d + dx0 * radius;
        a0 = atan2f(-dx0, dy0);
        a1 = atan2f(dx1, -dy1);
        dir = TVR_CCW;
    }
    tvrArc(ctx, cx, cy, radius, a0, a1, dir);
}

// This corner order has a positive polyArea for positive sizes, so flattening leaves it alone
// under the default winding. The pen ends at the last corner, (x + w, y).
void tvrRect(TVRcontext* ctx, float x, float y, float w, float h) {
    float vals[] = {TVR_MOVETO, x, y, TVR_LINETO, x, y + h, TVR_LINETO, x + w, y + h, TVR_LINETO, x + w, y, TVR_CLOSE};
    appendCommands(ctx, vals, 13, 1, x + w, y);
}

void tvrRoundedRect(TVRcontext* ctx, float x, float y, float w, float h, float r) {
    tvrRoundedRectVarying(ctx, x, y, w, h, r, r, r, r);
}

void tvrRoundedRectVarying(TVRcontext* ctx, float x, float y, float w, float h, float radTopLeft, float radTopRight,
                           float radBottomRight, float radBottomLeft) {
    if (radTopLeft < 0.1f && radTopRight < 0.1f && radBottomRight < 0.1f && radBottomLeft < 0.1f) {
        tvrRect(ctx, x, y, w, h);
        return;
    }
    float halfw = fabsf(w) * 0.5f;
    float halfh = fabsf(h) * 0.5f;
    float sw = w >= 0 ? 1.0f : -1.0f;
    float sh = h >= 0 ? 1.0f : -1.0f;
    // Each radius is limited to half the side along each axis separately, so a corner can become
    // elliptical: w 100, h 20 and radius 30 give 30 by 10. The signs make a negative width or
    // height draw towards the other side.
    float rxBL = minf(radBottomLeft, halfw) * sw, ryBL = minf(radBottomLeft, halfh) * sh;
    float rxBR = minf(radBottomRight, halfw) * sw, ryBR = minf(radBottomRight, halfh) * sh;
    float rxTR = minf(radTopRight, halfw) * sw, ryTR = minf(radTopRight, halfh) * sh;
    float rxTL = minf(radTopLeft, halfw) * sw, ryTL = minf(radTopLeft, halfh) * sh;
    // Control points are measured from the corner here, not from the ends of the curve, hence the
    // complement of kKappa90, about 0.448 of the radius.
    const float k = 1.0f - kKappa90;
    float vals[] = {TVR_MOVETO,
                    x,
                    y + ryTL,
                    TVR_LINETO,
                    x,
                    y + h - ryBL,
                    TVR_BEZIERTO,
                    x,
                    y + h - ryBL * k,
                    x + rxBL * k,
                    y + h,
                    x + rxBL,
                    y + h,
                    TVR_LINETO,
                    x + w - rxBR,
                    y + h,
                    TVR_BEZIERTO,
                    x + w - rxBR * k,
                    y + h,
                    x + w,
                    y + h - ryBR * k,
                    x + w,
                    y + h - ryBR,
                    TVR_LINETO,
                    x + w,
                    y + ryTR,
                    TVR_BEZIERTO,
                    x + w,
                    y + ryTR * k,
                    x + w - rxTR * k,
                    y,
                    x + w - rxTR,
                    y,
                    TVR_LINETO,
                    x + rxTL,
                    y,
                    TVR_BEZIERTO,
                    x + rxTL * k,
                    y,
                    x,
                    y + ryTL * k,
                    x,
                    y + ryTL,
                    TVR_CLOSE};
    appendCommands(ctx, vals, 44, 1, x, y + ryTL);
}

// Four quarter curves from the leftmost point through (cx, cy + ry), the same direction of travel
// as tvrRect.
void tvrEllipse(TVRcontext* ctx, float cx, float cy, float rx, float ry) {
    const float k = kKappa90;
    float vals[] = {TVR_MOVETO,  cx - rx, cy,      TVR_BEZIERTO, cx - rx,     cy + ry * k, cx - rx * k,
                    cy + ry,     cx,      cy + ry, TVR_BEZIERTO, cx + rx * k, cy + ry,     cx + rx,
                    cy + ry * k, cx + rx, cy,      TVR_BEZIERTO, cx + rx,     cy - ry * k, cx + rx * k,
                    cy - ry,     cx,      cy - ry, TVR_BEZIERTO, cx - rx * k, cy - ry,     cx - rx,
                    cy - ry * k, cx - rx, cy,      TVR_CLOSE};
    appendCommands(ctx, vals, 32, 1, cx - rx, cy);
}

void tvrCircle(TVRcontext* ctx, float cx, float cy, float r) {
    tvrEllipse(ctx, cx, cy, r, r);
}

void tvrQuad(TVRcontext* ctx, const float xs[4], const float ys[4]) {
    float vals[] = {TVR_MOVETO, xs[0], ys[0],      TVR_LINETO, xs[1], ys[1],    TVR_LINETO,
                    xs[2],      ys[2], TVR_LINETO, xs[3],      ys[3], TVR_CLOSE};
    appendCommands(ctx, vals, 13, 1, xs[3], ys[3]);
}

void tvr__addPoint(TVRcontext* ctx, float x, float y, int flags) {
    TVRpath* path = lastPath(ctx);
    if (path == nullptr)
        return;
    // Points closer than distTolerance would give segments without a usable direction for the
    // joins. The earlier point stays where it is and takes over the flags, so a corner is not lost
    // in the merge. The count test keeps a new path's first point from merging with the previous
    // path.
    if (path->count > 0 && ctx->cache->pointCount > 0) {
        TVRpoint* pt = lastPoint(ctx);
        if (ptEquals(pt->x, pt->y, x, y, ctx->distTolerance)) {
            pt->flags |= flags;
            return;
        }
    }
    TVRtessCache* cache = ctx->cache;
    // Checked after the merge, so a repeated point does not count towards the limit. The points so
    // far stay in the cache, but the flag keeps the path from being drawn.
    if (cache->pointCount >= ctx->maxPathPoints) {
        ctx->pathOverLimit = kPathOverPoints;
        return;
    }
    if (!reserveMore(cache->points, cache->pointCapacity, cache->pointCount, 1)) {
        ctx->pathOverLimit = kPathOutOfMemory;
        return;
    }
    TVRpoint* pt = &cache->points[cache->pointCount];
    memset(pt, 0, sizeof(*pt));
    pt->x = x;
    pt->y = y;
    pt->flags = (unsigned char)flags;
    cache->pointCount++;
    path->count++;
}

void tvr__tesselateBezier(TVRcontext* ctx, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, int level, int type) {
    // Bounds the recursion: pieces down to level 10 can add a point, so one curve gives at most
    // 2^10 = 1024 points.
    if (level > 10)
        return;
    float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    float dx = x4 - x1, dy = y4 - y1;
    float d2 = fabsf(((x2 - x4) * dy - (y2 - y4) * dx));
    float d3 = fabsf(((x3 - x4) * dy - (y3 - y4) * dx));
    // d2 and d3 are the control points' distances from the chord times its length, so this
    // compares (distance 2 + distance 3)² with tessTolerance without a division. When both ends
    // coincide, both sides are 0 and the strict test fails, so a loop is split and not reduced to
    // a point.
    if ((d2 + d3) * (d2 + d3) < ctx->tessTolerance * (dx * dx + dy * dy)) {
        tvr__addPoint(ctx, x4, y4, type);
        return;
    }
    float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The first half goes first so that points are added in path order. Its end is a smooth point
    // of the curve and gets no flags; just the curve's real end inherits type, so the bevel or
    // round join is not applied inside a curve.
    tvr__tesselateBezier(ctx, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    tvr__tesselateBezier(ctx, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

void tvr__flattenPaths(TVRcontext* ctx) {
    TVRtessCache* cache = ctx->cache;
    // Fill and stroke of one path share the flattened points. Commands recorded after the first of
    // them are not taken up until tvrBeginPath clears the cache, so a path must be complete before
    // it is drawn.
    if (cache->pathCount > 0)
        return;

    int i = 0;
    while (i < ctx->commandCount) {
        int cmd = (int)ctx->commands[i];
        switch (cmd) {
        case TVR_MOVETO:
            // A move without both coordinates ends the walk, so nothing is read past the recorded
            // commands.
            if (i + 2 >= ctx->commandCount) {
                i = ctx->commandCount;
                break;
            }
            addPath(ctx);
            tvr__addPoint(ctx, ctx->commands[i + 1], ctx->commands[i + 2], TVR_PT_CORNER);
            i += 3;
            break;
        case TVR_LINETO:
            if (i + 2 >= ctx->commandCount) {
                i = ctx->commandCount;
                break;
            }
            tvr__addPoint(ctx, ctx->commands[i + 1], ctx->commands[i + 2], TVR_PT_CORNER);
            i += 3;
            break;
        case TVR_BEZIERTO: {
            if (i + 6 >= ctx->commandCount) {
                i = ctx->commandCount;
                break;
            }
            // A curve starts at the last flattened point and is skipped when there is none. The
            // coordinates are passed by value, so it does not matter that adding points can move
            // the array last points into.
            TVRpoint* last = lastPoint(ctx);
            if (last != nullptr) {
                const float* p = &ctx->commands[i + 1];
                tvr__tesselateBezier(ctx, last->x, last->y, p[0], p[1], p[2], p[3], p[4], p[5], 0, TVR_PT_CORNER);
            }
            i += 7;
            break;
        }
        case TVR_CLOSE:
            closePath(ctx);
            i++;
            break;
        case TVR_WINDING:
            if (i + 1 >= ctx->commandCount) {
                i = ctx->commandCount;
                break;
            }
            // Winding values other than TVR_CCW and TVR_CW are kept but lead to no reversal below.
            pathWinding(ctx, toInt(ctx->commands[i + 1], -1000000, 1000000));
            i += 2;
            break;
        default:
            i++;
        }
    }

    // Starts with inverted bounds that the points then widen; without a point they stay inverted.
    cache->bounds[0] = cache->bounds[1] = 1e6f;
    cache->bounds[2] = cache->bounds[3] = -1e6f;

    for (int j = 0; j < cache->pathCount; j++) {
        TVRpath* path = &cache->paths[j];
        TVRpoint* pts = &cache->points[path->first];
        if (path->count > 0) {
            TVRpoint* p0 = &pts[path->count - 1];
            TVRpoint* p1 = &pts[0];
            // An end that returns to the start is dropped and the path counts as closed, so the
            // closing segment does not have zero length. A path of one point meets itself here and
            // is left with count 0, provided the tolerance is above 0; the later steps skip such
            // paths.
            if (ptEquals(p0->x, p0->y, p1->x, p1->y, ctx->distTolerance)) {
                path->count--;
                path->closed = 1;
            }
        }
        if (path->count > 2) {
            float area = polyArea(pts, path->count);
            // Turns the points to the requested direction. The joins and the fill's fringe depend
            // on it, because they treat the left side as the inside of a TVR_CCW outline.
            if (path->winding == TVR_CCW && area < 0.0f)
                polyReverse(pts, path->count);
            if (path->winding == TVR_CW && area > 0.0f)
                polyReverse(pts, path->count);
        }
        if (path->count == 0)
            continue;
        TVRpoint* p0 = &pts[path->count - 1];
        TVRpoint* p1 = &pts[0];
        // Starting with the last and first point covers the closing segment too. Each point
        // receives the unit direction and the length of the segment that leaves it, which the
        // joins read later.
        for (int k = 0; k < path->count; k++) {
            p0->dx = p1->x - p0->x;
            p0->dy = p1->y - p0->y;
            p0->length = normalize(&p0->dx, &p0->dy);
            cache->bounds[0] = minf(cache->bounds[0], p0->x);
            cache->bounds[1] = minf(cache->bounds[1], p0->y);
            cache->bounds[2] = maxf(cache->bounds[2], p0->x);
            cache->bounds[3] = maxf(cache->bounds[3], p0->y);
            p0 = p1++;
        }
    }
}

// Prepares each point for an outline at distance w: the mitre vector, the turn and the kind of
// join. It rewrites the flags, so it runs anew for each fill and stroke, and before their vertices
// are counted or written.
void tvr__calculateJoins(TVRcontext* ctx, float w, int lineJoin, float miterLimit) {
    TVRtessCache* cache = ctx->cache;
    float iw = 0.0f;
    if (w > 0.0f)
        iw = 1.0f / w;

    for (int i = 0; i < cache->pathCount; i++) {
        TVRpath* path = &cache->paths[i];
        TVRpoint* pts = &cache->points[path->first];
        path->bevelCount = 0;
        if (path->count == 0) {
            path->convex = 0;
            continue;
        }
        TVRpoint* p0 = &pts[path->count - 1];
        TVRpoint* p1 = &pts[0];
        int nleft = 0;
        for (int j = 0; j < path->count; j++) {
            float dlx0 = p0->dy, dly0 = -p0->dx;
            float dlx1 = p1->dy, dly1 = -p1->dx;
            // The mean of the two left normals divided by its squared length reaches exactly 1
            // along both normals. At a right angle the mean of (1,0) and (0,1) is (0.5, 0.5), its
            // squared length 0.5, and the result (1, 1). The cap of 600 holds back the tip where
            // the path nearly doubles back.
            p1->extrudeX = (dlx0 + dlx1) * 0.5f;
            p1->extrudeY = (dly0 + dly1) * 0.5f;
            float dmr2 = p1->extrudeX * p1->extrudeX + p1->extrudeY * p1->extrudeY;
            if (dmr2 > 0.000001f) {
                float scale = 1.0f / dmr2;
                if (scale > 600.0f)
                    scale = 600.0f;
                p1->extrudeX *= scale;
                p1->extrudeY *= scale;
            }
            // Keeps the corner mark from flattening and clears the join marks that an earlier fill
            // or stroke of the same points may have left.
            p1->flags = (p1->flags & TVR_PT_CORNER) ? TVR_PT_CORNER : 0;
            // Positive when the path turns to the side of the left normal (dy, -dx). Going right
            // and then towards smaller y gives 0 · 0 - 1 · (-1) = 1, a left turn.
            float c = p1->dx * p0->dy - p0->dx * p1->dy;
            if (c > 0.0f) {
                nleft++;
                p1->flags |= TVR_PT_LEFT;
            }
            // The inner mitre point fits when its reach, 1 / sqrt(dmr2) in units of w, is within
            // the shorter segment. At a right angle with w 5, segments of 20 give limit 4 and 0.5
            // · 16 = 8, which fits; segments of 2 give 1.01 and 0.51, so the inner side is
            // bevelled.
            float limit = maxf(1.01f, minf(p0->length, p1->length) * iw);
            if ((dmr2 * limit * limit) < 1.0f)
                p1->flags |= TVR_PT_INNERBEVEL;
            if (p1->flags & TVR_PT_CORNER) {
                // A corner is bevelled when its mitre would be longer than miterLimit: a right
                // angle reaches 1.41, within the 2.4 used for fills. Round joins set the same
                // flag, which is how tvr__expandStroke comes to send them to roundJoin.
                if ((dmr2 * miterLimit * miterLimit) < 1.0f || lineJoin == TVR_BEVEL || lineJoin == TVR_ROUND) {
                    p1->flags |= TVR_PT_BEVEL;
                }
            }
            if ((p1->flags & (TVR_PT_BEVEL | TVR_PT_INNERBEVEL)) != 0)
                path->bevelCount++;
            p0 = p1++;
        }
        // Requires a left turn at each point, so one straight or right-turning point makes the
        // path non-convex.
        path->convex = (nleft == path->count) ? 1 : 0;
    }
}

// bevelJoinC for callers outside this source, with the colours taken from a paint. dst must have
// room for 10 vertices.
TVRvertex* tvr__bevelJoin(TVRvertex* dst, const TVRpaint* paint, TVRpoint* p0, TVRpoint* p1, float lw, float rw,
                          float lu, float ru) {
    VertColors c;
    tvr__paintBytes(paint, c.inner, c.outer);
    return bevelJoinC(dst, c, p0, p1, lw, rw, lu, ru);
}

int tvr__expandFill(TVRcontext* ctx, float w) {
    return expandFill(ctx, w, false);
}

} // extern "C"

namespace {

// quiet: a fill over the vertex limit is refused without a log line (the caller tries again without the fringe).
int expandFill(TVRcontext* ctx, float w, bool quiet) {
    TVRtessCache* cache = ctx->cache;
    float aa = ctx->fringeWidth;
    int fringe = w > 0.0f;
    VertColors col;
    tvr__paintBytes(&tvr__getState(ctx)->fillPaint, col.inner, col.outer);

    tvr__calculateJoins(ctx, w, TVR_MITER, 2.4f);

    // An upper bound, not the exact count as for strokes. A plain rectangle without bevels takes 4
    // + 0 + 1 = 5 for the body and (4 + 0 + 1) · 2 = 10 for the fringe. The sum is 64 bits wide so
    // that large paths cannot overflow it before the limit test.
    int64_t cverts = 0;
    for (int i = 0; i < cache->pathCount; i++) {
        TVRpath* path = &cache->paths[i];
        cverts += path->count + path->bevelCount + 1;
        if (fringe)
            cverts += ((int64_t)path->count + path->bevelCount * 5 + 1) * 2;
    }
    if (cverts > ctx->maxPathVertices) {
        if (!quiet)
            TVR_LOG_WARNING("tvr: fill of %lld vertices over the limit of %d, not drawn", (long long)cverts,
                            ctx->maxPathVertices);
        return -1;
    }
    TVRvertex* verts = allocTempVerts(ctx, (int)cverts);
    if (verts == nullptr) {
        TVR_LOG_WARNING("tvr: no memory for the %lld vertices of a fill", (long long)cverts);
        return 0;
    }

    int convex = cache->pathCount == 1 && cache->paths[0].convex;
    float woff = 0.5f * aa;

    for (int i = 0; i < cache->pathCount; i++) {
        TVRpath* path = &cache->paths[i];
        TVRpoint* pts = &cache->points[path->first];
        TVRvertex* dst = verts;
        path->fill = dst;
        if (path->count == 0) {
            path->fillCount = 0;
            path->stroke = nullptr;
            path->strokeCount = 0;
            if (fringe)
                path->stroke = dst;
            continue;
        }
        if (fringe) {
            TVRpoint* p0 = &pts[path->count - 1];
            TVRpoint* p1 = &pts[0];
            for (int j = 0; j < path->count; ++j) {
                // A bevelled right turn has its outer side on the left, where the body's edge
                // lies, and needs two vertices to follow the bevel. On a left turn that side is
                // the inner one and one mitre point is enough.
                if ((p1->flags & TVR_PT_BEVEL) && !(p1->flags & TVR_PT_LEFT)) {
                    float dlx0 = p0->dy, dly0 = -p0->dx;
                    float dlx1 = p1->dy, dly1 = -p1->dx;
                    vset(dst++, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1, col);
                    vset(dst++, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1, col);
                } else {
                    // The body is drawn half a fringe inside the outline, at u 0.5, the value the
                    // fringe strip has on the same line.
                    vset(dst++, p1->x + (p1->extrudeX * woff), p1->y + (p1->extrudeY * woff), 0.5f, 1, col);
                }
                p0 = p1++;
            }
        } else {
            for (int j = 0; j < path->count; ++j)
                vset(dst++, pts[j].x, pts[j].y, 0.5f, 1, col);
        }
        path->fillCount = (int)(dst - verts);
        verts = dst;

        if (fringe) {
            // With w and aa both 1 the strip runs from 1.5 inside the outline (u 0) to 0.5 outside
            // (u 1), so u is 0.5 on the body's edge, 0.5 inside. For a single convex path the
            // strip starts at that edge with u 0.5 and does not overlap the body.
            float lw = w + woff, rw = w - woff, lu = 0, ru = 1;
            dst = verts;
            path->stroke = dst;
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }
            TVRpoint* p0 = &pts[path->count - 1];
            TVRpoint* p1 = &pts[0];
            for (int j = 0; j < path->count; ++j) {
                if (p1->flags & (TVR_PT_BEVEL | TVR_PT_INNERBEVEL)) {
                    dst = bevelJoinC(dst, col, p0, p1, lw, rw, lu, ru);
                } else {
                    vset(dst++, p1->x + (p1->extrudeX * lw), p1->y + (p1->extrudeY * lw), lu, 1, col);
                    vset(dst++, p1->x - (p1->extrudeX * rw), p1->y - (p1->extrudeY * rw), ru, 1, col);
                }
                p0 = p1++;
            }
            // verts still marks the start of this strip; repeating its first pair closes the ring.
            vset(dst++, verts[0].x, verts[0].y, lu, 1, col);
            vset(dst++, verts[1].x, verts[1].y, ru, 1, col);
            path->strokeCount = (int)(dst - verts);
            verts = dst;
        } else {
            path->stroke = nullptr;
            path->strokeCount = 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

// The vertices tvr__expandStroke writes for the flattened paths (after the join analysis).
static int64_t strokeVertexCount(const TVRtessCache* cache, int lineCap, int lineJoin, int ncap) {
    int64_t total = 0;
    for (int i = 0; i < cache->pathCount; i++) {
        const TVRpath* path = &cache->paths[i];
        const TVRpoint* pts = &cache->points[path->first];
        int loop = path->closed;
        // Must skip the same paths as tvr__expandStroke: empty ones and open ones with a single
        // point.
        if (path->count == 0 || (!loop && path->count < 2))
            continue;
        // An open path has joins at its inner points alone, so with two points the loop does not
        // run and a butt stroke takes just the 8 cap vertices. A closed square with plain mitres
        // takes 4 · 2 + 2 = 10.
        int s = loop ? 0 : 1, e = loop ? path->count : path->count - 1;
        const TVRpoint* p0 = loop ? &pts[path->count - 1] : &pts[0];
        const TVRpoint* p1 = loop ? &pts[0] : &pts[1];
        int64_t n = 0;
        for (int j = s; j < e; ++j) {
            if ((p1->flags & (TVR_PT_BEVEL | TVR_PT_INNERBEVEL)) != 0) {
                if (lineJoin == TVR_ROUND)
                    n += 2 * roundJoinDivs(p0, p1, ncap) + 4;
                else
                    n += (p1->flags & TVR_PT_BEVEL) ? 8 : 10;
            } else {
                n += 2;
            }
            p0 = p1++;
        }
        if (loop)
            n += 2;
        else if (lineCap == TVR_BUTT || lineCap == TVR_SQUARE)
            n += 8;
        else if (lineCap == TVR_ROUND)
            n += 2 * (2 * ncap + 2);
        total += n;
    }
    return total;
}

int tvr__expandStroke(TVRcontext* ctx, float w, float aa, int lineCap, int lineJoin, float miterLimit) {
    TVRtessCache* cache = ctx->cache;
    // Taken from the half width before the fringe is added, and used for both round caps and round
    // joins.
    int ncap = curveDivs(w, kPi, ctx->tessTolerance);
    float u0 = 0.0f, u1 = 1.0f;
    VertColors col;
    tvr__paintBytes(&tvr__getState(ctx)->strokePaint, col.inner, col.outer);

    // Widens the stroke so that the soft edge is centred on the true one: width 10 with aa 1
    // becomes a half width of 5.5. Without anti-aliasing u is 0.5 on both sides, so it does not
    // vary across the stroke.
    w += aa * 0.5f;
    if (aa == 0.0f) {
        u0 = 0.5f;
        u1 = 0.5f;
    }

    // Has to come before the count, which reads the join flags set here.
    tvr__calculateJoins(ctx, w, lineJoin, miterLimit);

    // Exactly what the strips below write is reserved (not a bound per point), and a stroke over the
    // vertex limit is refused before anything is allocated.
    int64_t cverts = strokeVertexCount(cache, lineCap, lineJoin, ncap);
    if (cverts > ctx->maxPathVertices) {
        TVR_LOG_WARNING("tvr: stroke of %lld vertices over the limit of %d, not drawn", (long long)cverts,
                        ctx->maxPathVertices);
        return -1;
    }
    TVRvertex* verts = allocTempVerts(ctx, (int)cverts);
    if (verts == nullptr) {
        TVR_LOG_WARNING("tvr: no memory for the %lld vertices of a stroke", (long long)cverts);
        return 0;
    }

    for (int i = 0; i < cache->pathCount; i++) {
        TVRpath* path = &cache->paths[i];
        TVRpoint* pts = &cache->points[path->first];
        // A fill of the same path may have left a pointer into the buffer that this stroke now
        // overwrites.
        path->fill = nullptr;
        path->fillCount = 0;
        int loop = path->closed;
        TVRvertex* dst = verts;
        path->stroke = dst;
        if (path->count == 0 || (!loop && path->count < 2)) {
            path->strokeCount = 0;
            continue;
        }

        TVRpoint *p0, *p1;
        int s, e;
        if (loop) {
            p0 = &pts[path->count - 1];
            p1 = &pts[0];
            s = 0;
            e = path->count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            s = 1;
            e = path->count - 1;
        }

        // The strip of an open path is start cap, joins, end cap, each continuing from the pair
        // before it. The cap's direction comes from the first segment, p0 to p1.
        if (!loop)
            dst = strokeCap(dst, col, p0, p1, false, lineCap, w, aa, ncap, u0, u1);

        for (int j = s; j < e; ++j) {
            if ((p1->flags & (TVR_PT_BEVEL | TVR_PT_INNERBEVEL)) != 0) {
                if (lineJoin == TVR_ROUND)
                    dst = roundJoin(dst, col, p0, p1, w, w, u0, u1, ncap);
                else
                    dst = bevelJoinC(dst, col, p0, p1, w, w, u0, u1);
            } else {
                vset(dst++, p1->x + (p1->extrudeX * w), p1->y + (p1->extrudeY * w), u0, 1, col);
                vset(dst++, p1->x - (p1->extrudeX * w), p1->y - (p1->extrudeY * w), u1, 1, col);
            }
            p0 = p1++;
        }

        if (loop) {
            // A closed stroke has no caps and ends on its own first pair instead.
            vset(dst++, verts[0].x, verts[0].y, u0, 1, col);
            vset(dst++, verts[1].x, verts[1].y, u1, 1, col);
        } else {
            dst = strokeCap(dst, col, &pts[path->count - 2], &pts[path->count - 1], true, lineCap, w, aa, ncap, u0, u1);
        }
        path->strokeCount = (int)(dst - verts);
        verts = dst;
    }
    return 1;
}

void tvrFill(TVRcontext* ctx) {
    TVRrenderState* state = tvr__getState(ctx);
    TVRpaint fillPaint = state->fillPaint;
    multiplyAlpha(&fillPaint, state->alpha);

    tvr__flattenPaths(ctx);
    if (refusedOverLimit(ctx, "fill"))
        return;
    float fringe = ctx->params.antiAlias && state->shapeAntiAlias ? ctx->fringeWidth : 0.0f;
    // The first try with a fringe is quiet because a refusal may still be followed by a drawn
    // body; the second try logs if that fails too.
    int expanded = expandFill(ctx, fringe, fringe > 0.0f);
    if (expanded < 0 && fringe > 0.0f) {
        // The anti-aliased fringe takes two thirds of a fill's vertices: a fill that passes the limit with it
        // is drawn without it (at such a density its edges are far below a pixel apart anyway).
        expanded = expandFill(ctx, 0.0f, false);
        if (expanded >= 0)
            TVR_LOG_WARNING("tvr: fill of a path of %d points over the limit of %d vertices, drawn without its "
                            "anti-aliased edge",
                            ctx->cache->pointCount, ctx->maxPathVertices);
    }
    if (expanded < 0)
        return;

    // The paths point into the context's shared vertex buffer, so their vertices hold only until
    // the next fill or stroke.
    ctx->params.renderFill(ctx->params.backendData, &fillPaint, state->compositeOperation, &state->scissor,
                           ctx->fringeWidth, ctx->cache->bounds, ctx->cache->paths, ctx->cache->pathCount);

    for (int i = 0; i < ctx->cache->pathCount; i++) {
        const TVRpath* path = &ctx->cache->paths[i];
        ctx->fillTriangleCount += path->fillCount - 2;
        ctx->fillTriangleCount += path->strokeCount - 2;
        ctx->drawCallCount += 2;
    }
}

void tvrStroke(TVRcontext* ctx) {
    TVRrenderState* state = tvr__getState(ctx);
    const float* t = state->transform;
    // One width has to serve both axes, so the lengths of the two transformed axes are averaged:
    // scaling by 2 and 4 widens the stroke by 3.
    float scale = (sqrtf(t[0] * t[0] + t[2] * t[2]) + sqrtf(t[1] * t[1] + t[3] * t[3])) * 0.5f;
    float strokeWidth = clampf(state->strokeWidth * scale, 0.0f, 200.0f);
    TVRpaint strokePaint = state->strokePaint;

    // A line thinner than the fringe is drawn one fringe wide and faded instead. At half the
    // fringe width the alpha is multiplied by 0.5² = 0.25.
    if (strokeWidth < ctx->fringeWidth) {
        float alpha = clampf(strokeWidth / ctx->fringeWidth, 0.0f, 1.0f);
        multiplyAlpha(&strokePaint, alpha * alpha);
        strokeWidth = ctx->fringeWidth;
    }
    multiplyAlpha(&strokePaint, state->alpha);

    tvr__flattenPaths(ctx);
    if (refusedOverLimit(ctx, "stroke"))
        return;
    float aa = ctx->params.antiAlias && state->shapeAntiAlias ? ctx->fringeWidth : 0.0f;
    // tvr__expandStroke takes half the width, since it offsets to both sides of the path, while
    // the back end below receives the full width.
    if (tvr__expandStroke(ctx, strokeWidth * 0.5f, aa, state->lineCap, state->lineJoin, state->miterLimit) < 0)
        return;

    ctx->params.renderStroke(ctx->params.backendData, &strokePaint, state->compositeOperation, &state->scissor,
                             ctx->fringeWidth, strokeWidth, ctx->cache->paths, ctx->cache->pathCount);

    for (int i = 0; i < ctx->cache->pathCount; i++) {
        const TVRpath* path = &ctx->cache->paths[i];
        ctx->strokeTriangleCount += path->strokeCount - 2;
        ctx->drawCallCount++;
    }
}

} // extern "C"
