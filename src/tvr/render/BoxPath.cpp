#include "tvr/render/BoxPath.h"

#include <algorithm>
#include <cmath>

namespace tovri {

namespace {

constexpr float kHalfPi = 1.57079632679f;

// Corners in screen order: top-left, top-right, bottom-right, bottom-left. Each corner's quarter of its ellipse
// runs from the angle below (on the side before it, going clockwise) a quarter turn on (to the side after it).
constexpr float kCornerStart[4] = {2.0f * kHalfPi, 3.0f * kHalfPi, 0.0f, kHalfPi};

point cornerRadius(const BorderRadiuses& r, int corner) {
    switch (corner) {
    case 0:
        return r.topLeft;
    case 1:
        return r.topRight;
    case 2:
        return r.bottomRight;
    default:
        return r.bottomLeft;
    }
}

// The centre of a corner's ellipse.
point cornerCentre(const position& box, const BorderRadiuses& r, int corner) {
    const point rad = cornerRadius(r, corner);
    switch (corner) {
    case 0:
        return {box.x + rad.x, box.y + rad.y};
    case 1:
        return {box.x + box.width - rad.x, box.y + rad.y};
    case 2:
        return {box.x + box.width - rad.x, box.y + box.height - rad.y};
    default:
        return {box.x + rad.x, box.y + box.height - rad.y};
    }
}

point onCorner(const position& box, const BorderRadiuses& r, int corner, float angle) {
    const point c = cornerCentre(box, r, corner);
    const point rad = cornerRadius(r, corner);
    return {c.x + rad.x * std::cos(angle), c.y + rad.y * std::sin(angle)};
}

// Cubic pieces of an elliptical arc from angle a0 to a1 (either way round); the path is at the arc's start.
void arc(TVRcontext* ctx, const position& box, const BorderRadiuses& r, int corner, float a0, float a1) {
    const point c = cornerCentre(box, r, corner);
    const point rad = cornerRadius(r, corner);
    if (rad.x <= 0.0f || rad.y <= 0.0f || a0 == a1)
        return;
    const int pieces = std::max(1, int(std::ceil(std::fabs(a1 - a0) / kHalfPi - 1e-4f)));
    const float step = (a1 - a0) / float(pieces);
    const float k = 4.0f / 3.0f * std::tan(step / 4.0f);
    for (int i = 0; i < pieces; ++i) {
        const float t0 = a0 + step * float(i), t1 = t0 + step;
        const float c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        tvrBezierTo(ctx, c.x + rad.x * (c0 - k * s0), c.y + rad.y * (s0 + k * c0), c.x + rad.x * (c1 + k * s1),
                    c.y + rad.y * (s1 - k * c1), c.x + rad.x * c1, c.y + rad.y * s1);
    }
}

float finiteNonNegative(float v) {
    return v > 0.0f && std::isfinite(v) ? v : 0.0f;
}

point cleanCorner(point p) {
    p.x = finiteNonNegative(p.x);
    p.y = finiteNonNegative(p.y);
    if (p.x == 0.0f || p.y == 0.0f)
        p.x = p.y = 0.0f;
    return p;
}

} // namespace

position normalizedBox(const position& box) {
    position b = box;
    if (b.width < 0.0f) {
        b.x += b.width;
        b.width = -b.width;
    }
    if (b.height < 0.0f) {
        b.y += b.height;
        b.height = -b.height;
    }
    return b;
}

BorderRadiuses fitRadii(const position& box, const BorderRadiuses& radii) {
    BorderRadiuses r;
    r.topLeft = cleanCorner(radii.topLeft);
    r.topRight = cleanCorner(radii.topRight);
    r.bottomRight = cleanCorner(radii.bottomRight);
    r.bottomLeft = cleanCorner(radii.bottomLeft);
    const float w = std::fabs(box.width), h = std::fabs(box.height);
    float f = 1.0f;
    auto limit = [&f](float length, float sum) {
        if (sum > length)
            f = std::min(f, length / sum);
    };
    limit(w, r.topLeft.x + r.topRight.x);
    limit(w, r.bottomLeft.x + r.bottomRight.x);
    limit(h, r.topLeft.y + r.bottomLeft.y);
    limit(h, r.topRight.y + r.bottomRight.y);
    if (!(f >= 0.0f)) // an infinite or NaN box side
        f = 0.0f;
    if (f < 1.0f) {
        for (point* p : {&r.topLeft, &r.topRight, &r.bottomRight, &r.bottomLeft})
            p->x *= f, p->y *= f;
    }
    return r;
}

void addRoundedBox(TVRcontext* ctx, const position& box, const BorderRadiuses& fitted) {
    const position b = normalizedBox(box);
    const point start = onCorner(b, fitted, 0, kCornerStart[0]);
    tvrMoveTo(ctx, start.x, start.y);
    for (int corner = 0; corner < 4; ++corner) {
        const point from = onCorner(b, fitted, corner, kCornerStart[corner]);
        tvrLineTo(ctx, from.x, from.y);
        arc(ctx, b, fitted, corner, kCornerStart[corner], kCornerStart[corner] + kHalfPi);
    }
    tvrClosePath(ctx);
}

void innerBox(const position& box, const BorderRadiuses& fitted, const float widths[4], position& inner,
              BorderRadiuses& innerRadii) {
    const position b = normalizedBox(box);
    const float l = widths[0], t = widths[1], r = widths[2], btm = widths[3];
    inner.x = b.x + std::min(l, b.width);
    inner.y = b.y + std::min(t, b.height);
    inner.width = std::max(0.0f, b.width - l - r);
    inner.height = std::max(0.0f, b.height - t - btm);
    auto shrink = [](point p, float dx, float dy) { return cleanCorner(point{p.x - dx, p.y - dy}); };
    innerRadii.topLeft = shrink(fitted.topLeft, l, t);
    innerRadii.topRight = shrink(fitted.topRight, r, t);
    innerRadii.bottomRight = shrink(fitted.bottomRight, r, btm);
    innerRadii.bottomLeft = shrink(fitted.bottomLeft, l, btm);
    innerRadii = fitRadii(inner, innerRadii);
}

void addBorderSide(TVRcontext* ctx, const position& box, const BorderRadiuses& fitted, const float widths[4],
                   BoxSide side) {
    const position b = normalizedBox(box);
    position in;
    BorderRadiuses inR;
    innerBox(b, fitted, widths, in, inR);
    // Widths by side in screen order (top, right, bottom, left) from left, top, right, bottom.
    const float bySide[4] = {widths[1], widths[2], widths[3], widths[0]};
    // The corner between the side before (a) and after (b) it is shared along the line from the box's corner to
    // the inner edge's corner: the thicker side takes more of the curve.
    auto split = [&bySide](int corner) {
        const float a = bySide[(corner + 3) % 4], after = bySide[corner];
        return kCornerStart[corner] + kHalfPi - std::atan2(after, a);
    };
    const int c0 = int(side), c1 = (int(side) + 1) % 4;
    const float s0 = split(c0), e0 = kCornerStart[c0] + kHalfPi;
    const float b1 = kCornerStart[c1], s1 = split(c1);

    const point p = onCorner(b, fitted, c0, s0);
    tvrMoveTo(ctx, p.x, p.y);
    arc(ctx, b, fitted, c0, s0, e0);
    const point q = onCorner(b, fitted, c1, b1);
    tvrLineTo(ctx, q.x, q.y);
    arc(ctx, b, fitted, c1, b1, s1);
    const point r = onCorner(in, inR, c1, s1);
    tvrLineTo(ctx, r.x, r.y);
    arc(ctx, in, inR, c1, s1, b1);
    const point s = onCorner(in, inR, c0, e0);
    tvrLineTo(ctx, s.x, s.y);
    arc(ctx, in, inR, c0, e0, s0);
    tvrClosePath(ctx);
}

} // namespace tovri
