// Differential check of the CPU device's fast paths: the input picks a frame, a pixel ratio, a small image and a
// sequence of draws (rectangles on and off the pixel grid, image paints scaled, turned, in parts, with opacity and
// scissors), region updates of the image and drawing into it. The sequence is drawn on two devices, one with the
// fast paths and one forced onto the general path, into host buffers compared after every frame: a paint mixed
// bilinearly (alone in its frame) may be a level off, else the bytes are the same. A second pair clears each frame
// and draws a few fixed rectangles first, one device drawing every frame whole and one redrawing only the rows
// that changed (MTVR_DAMAGE): the same bytes. A fifth device records its frames (MTVR_RECORD) and renders each
// one only when the next frame begins, after the image updates and drawing into the image between them: it shows
// the frame as the whole device drew it. A difference aborts.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/metal/mtvr.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    unsigned byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

// Texels and grounds come from a small generator seeded by the input, so that inputs stay short.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// A straight-alpha or opaque texel (or a premultiplied one when premul), alpha transparent, opaque or between.
void makeTexel(Rng& r, int kind, bool premul, unsigned char* p) {
    uint32_t v = r.next();
    unsigned a = 255;
    if (kind == 1) {
        unsigned k = (v >> 24) % 3;
        a = k == 0 ? 0 : (k == 1 ? 255 : (v >> 16) & 255);
    }
    for (int c = 0; c < 3; c++)
        p[c] = (unsigned char)(v >> (8 * c));
    p[3] = (unsigned char)a;
    if (premul)
        for (int c = 0; c < 3; c++)
            p[c] = (unsigned char)(p[c] * a / 255);
}

struct Side {
    MTVRlayer layer;
    std::vector<unsigned char> px;
    TVRcontext* ctx = nullptr;
    int image = 0;
};

const float kRatios[] = {1.0f, 1.5f, 2.0f};
const float kScales[] = {1.0f,  2.0f, 0.5f, 3.0f, 1.5f, 0.75f, 0.25f, 4.0f,
                         1.25f, 0.3f, 2.5f, 5.0f, 0.9f, 1.1f,  7.0f,  0.6f};
const float kAlphas[] = {1.0f, 0.5f, 0.37f, 0.0f, 0.99f, 1.0f, 0.75f, 1.0f};
const float kTurns[] = {0.0f, 0.3f, -0.7f, 1.5707964f, 3.1415927f, 0.01f, 2.0f, -1.5707964f};

// A coordinate in view units: on the device grid, on half or quarter pixels, or anywhere.
float coord(Reader& in, float ratio, int span) {
    unsigned b = in.byte(), k = in.byte();
    float v = (float)((int)(b % (unsigned)(span + 16)) - 8);
    switch (k & 3) {
    case 0:
        return v / ratio; // whole device pixels
    case 1:
        return v;
    case 2:
        return v + (float)(k >> 2 & 3) * 0.25f;
    default:
        return v + (float)(k >> 2) / 64.0f;
    }
}

TVRcolor colour(Reader& in) {
    unsigned a = in.byte();
    if (a & 1)
        a = 255;
    unsigned r = in.byte(), g = in.byte(), b = in.byte();
    return tvrRGBA((unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a);
}

// A transform about the frame's centre: turned, mirrored or scaled (k's bits), or none.
const float kMirror[] = {1.0f, -1.0f, 2.0f, 0.5f, -1.5f, 1.0f, 3.0f, -0.5f};
void transform(TVRcontext* ctx, unsigned k, int fw, int fh) {
    if (!(k & 7))
        return;
    tvrTranslate(ctx, fw * 0.5f, fh * 0.5f);
    if (k & 1)
        tvrRotate(ctx, kTurns[k >> 3 & 7]);
    if (k & 2)
        tvrScale(ctx, kMirror[k >> 3 & 7], kMirror[k >> 5 & 7]);
    if (k & 4)
        tvrTranslate(ctx, (float)(k >> 6) * 0.25f, (float)(k >> 4 & 3) * 0.5f);
    tvrTranslate(ctx, -fw * 0.5f, -fh * 0.5f);
}

[[noreturn]] void fail(const char* what, int frame, size_t at, int a, int b) {
    fprintf(stderr, "mtvr_diff: %s differs after frame %d at byte %zu: fast %d, general %d\n", what, frame, at, a, b);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int fw = 1 + (int)(in.byte() % 64), fh = 1 + (int)(in.byte() % 48);
    const unsigned setup = in.byte();
    const float ratio = kRatios[setup % 3];
    const int kind = (int)(setup / 3 % 3); // 0 opaque, 1 straight alpha, 2 premultiplied
    const int iw = 1 + (int)(in.byte() % 40), ih = 1 + (int)(in.byte() % 40);
    const unsigned fl = in.byte();
    int imageFlags = (fl & 1 ? TVR_IMAGE_NEAREST : 0) | (fl & 2 ? TVR_IMAGE_REPEATX : 0) |
                     (fl & 4 ? TVR_IMAGE_REPEATY : 0) | (fl & 8 ? TVR_IMAGE_FLIPY : 0) |
                     (kind == 2 ? TVR_IMAGE_PREMULTIPLIED : 0);
    const bool nearest = (imageFlags & TVR_IMAGE_NEAREST) != 0;
    const uint32_t salt = in.byte() << 8;
    Rng rng{0x9e3779b9u ^ salt ^ in.byte()};

    std::vector<unsigned char> texels((size_t)iw * ih * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
        makeTexel(rng, kind == 0 ? 0 : 1, kind == 2, &texels[i]);

    // The device's pixels and a premultiplied translucent ground.
    const int pw = (int)ceilf(fw * ratio), ph = (int)ceilf(fh * ratio);
    std::vector<unsigned char> ground((size_t)pw * ph * 4);
    for (size_t i = 0; i < ground.size(); i += 4)
        makeTexel(rng, 1, true, &ground[i]);

    // Sides 0 and 1: fast and general paths drawing over the last frame; 2 and 3: whole and damaged frames; 4:
    // damaged frames recorded and rendered late.
    const int kSideFlags[5] = {1, 1 | MTVR_GENERAL_IMAGES | MTVR_GENERAL_FILLS, 1, 1 | MTVR_DAMAGE,
                               1 | MTVR_DAMAGE | MTVR_RECORD};
    const TVRcolor clear = tvrRGBA((unsigned char)(salt >> 8), 40, 200, (unsigned char)(setup * 7));
    Side sides[5];
    for (int s = 0; s < 5; s++) {
        Side& d = sides[s];
        d.px = ground;
        d.layer = {d.px.data(), pw, ph, pw * 4};
        d.ctx = tvrCreateMTL(&d.layer, kSideFlags[s], ratio);
        if (d.ctx == nullptr)
            abort();
        d.image = tvrCreateImageRGBA(d.ctx, iw, ih, imageFlags, texels.data());
        if (s >= 2)
            mtvrClearWithColor(d.ctx, clear);
    }
    // The rectangles every frame of sides 2 and 3 starts with.
    float fixed[3][4];
    for (auto& f : fixed)
        for (int k = 0; k < 4; k++)
            f[k] = (float)(rng.next() % (unsigned)((k & 1 ? fh : fw) + 1)) * (k >= 2 ? 0.5f : 1.0f) + 0.25f * (float)k;

    std::vector<unsigned char> before = ground; // the pixels both frames start from
    int frame = 0;
    bool open = false, bilinear = false;
    auto each = [&](auto&& fn) {
        for (Side& d : sides)
            fn(d);
    };
    std::vector<unsigned char> lastWhole = ground; // side 2's last frame
    // Side 4 draws its recorded frame (before the next one begins): that of side 2 when it ended.
    auto renderLate = [&] {
        mtvrRenderFrame(sides[4].ctx);
        const std::vector<unsigned char>& late = sides[4].px;
        for (size_t i = 0; i < late.size(); i++)
            if (late[i] != lastWhole[i])
                fail("frame rendered late", frame, i, late[i], lastWhole[i]);
    };
    auto begin = [&] {
        if (!open)
            renderLate();
        if (!open)
            each([&](Side& d) {
                tvrBeginFrame(d.ctx, (float)pw / ratio, (float)ph / ratio);
                if (&d < &sides[2])
                    return;
                for (int k = 0; k < 3; k++) {
                    tvrBeginPath(d.ctx);
                    tvrRect(d.ctx, fixed[k][0], fixed[k][1], fixed[k][2], fixed[k][3]);
                    tvrFillColor(d.ctx, tvrRGBA((unsigned char)(80 * k), 120, 30, (unsigned char)(100 + 70 * k)));
                    tvrFill(d.ctx);
                }
            });
        open = true;
    };
    // The image drawn into keeps the same bytes on both devices; its pixels are the host's from then on.
    auto sameImage = [&] {
        std::vector<unsigned char> t0((size_t)iw * ih * 4), t1(t0.size());
        mtvrReadImage(sides[0].ctx, sides[0].image, t0.data());
        mtvrReadImage(sides[1].ctx, sides[1].image, t1.data());
        for (size_t i = 0; i < t0.size(); i++)
            if (t0[i] != t1[i])
                fail("image", frame, i, t0[i], t1[i]);
        std::vector<unsigned char> t2(t0.size()), t3(t0.size()), t4(t0.size());
        mtvrReadImage(sides[2].ctx, sides[2].image, t2.data());
        mtvrReadImage(sides[3].ctx, sides[3].image, t3.data());
        mtvrReadImage(sides[4].ctx, sides[4].image, t4.data());
        for (size_t i = 0; i < t2.size(); i++)
            if (t2[i] != t3[i] || t2[i] != t4[i])
                fail("image of the damaged frames", frame, i, t2[i] != t3[i] ? t3[i] : t4[i], t2[i]);
        texels = t0;
    };
    auto end = [&] {
        if (!open)
            return;
        each([&](Side& d) { tvrEndFrame(d.ctx); });
        open = false;
        frame++;
        const std::vector<unsigned char>&a = sides[0].px, &b = sides[1].px;
        // A mixed paint may be a level off in colour and in alpha; blended over a channel that is not zero, the
        // two add up to two levels.
        for (size_t i = 0; i < a.size(); i++)
            if (abs(a[i] - b[i]) > (bilinear ? 1 + (before[i] != 0) : 0))
                fail("frame", frame, i, a[i], b[i]);
        const std::vector<unsigned char>&w = sides[2].px, &dm = sides[3].px;
        for (size_t i = 0; i < w.size(); i++)
            if (w[i] != dm[i])
                fail("damaged frame", frame, i, dm[i], w[i]);
        lastWhole = w;
        // Both go on from the same pixels, so that differences of a level do not add up.
        sides[1].px = a;
        before = a;
        bilinear = false;
        sameImage();
    };

    for (int ops = 0; ops < 40 && !in.empty(); ops++) {
        const unsigned op = in.byte();
        switch (op % 8) {
        case 0:
        case 1: { // a rectangle of colour or gradient, maybe turned or scaled
            float x = coord(in, ratio, fw), y = coord(in, ratio, fh);
            float w = coord(in, ratio, fw) + 8, h = coord(in, ratio, fh) + 8;
            TVRcolor c = colour(in);
            unsigned how = in.byte();
            const float cut = (how & 8) ? coord(in, ratio, fw) : 0.0f;
            const unsigned turn = (how & 16) ? in.byte() : 0u;
            if (how & 64) { // drawn the other way round
                x += w;
                w = -w;
            }
            begin();
            each([&](Side& d) {
                tvrSave(d.ctx);
                if (how & 8)
                    tvrScissor(d.ctx, cut, 0, (float)fw, (float)fh);
                transform(d.ctx, turn, fw, fh);
                tvrBeginPath(d.ctx);
                tvrRect(d.ctx, x, y, w, h);
                if (how & 1)
                    tvrFillPaint(d.ctx, tvrRadialGradient(d.ctx, x + 2, y + 2, 1, w, c, tvrRGBA(10, 200, 90, 128)));
                else
                    tvrFillColor(d.ctx, c);
                tvrFill(d.ctx);
                tvrRestore(d.ctx);
            });
            break;
        }
        case 2:
        case 3:
        case 4: { // an image paint: scaled, in part (a nine-slice piece), turned, with opacity
            float sx = kScales[in.byte() % 16], sy = (op & 8) ? sx : kScales[in.byte() % 16];
            float ox = coord(in, ratio, fw), oy = coord(in, ratio, fh);
            float ew = iw * sx, eh = ih * sy;
            unsigned part = in.byte();
            float rx = ox, ry = oy, rw = ew, rh = eh;
            if (part & 1) { // a piece of the pattern
                rx = ox + (float)(in.byte() % (unsigned)(iw + 1)) * sx;
                ry = oy + (float)(in.byte() % (unsigned)(ih + 1)) * sy;
                rw = (float)(1 + in.byte() % (unsigned)(iw + 8)) * sx;
                rh = (float)(1 + in.byte() % (unsigned)(ih + 8)) * sy;
            }
            if (part & 2) { // a rectangle of its own over the pattern (tiles or a cut)
                rx = coord(in, ratio, fw);
                ry = coord(in, ratio, fh);
                rw = coord(in, ratio, fw) + 8;
                rh = coord(in, ratio, fh) + 8;
            }
            float alpha = kAlphas[part >> 2 & 7];
            const unsigned turn = (part & 32) ? in.byte() : 0u;
            const float angle = (turn & 7) == 7 ? kTurns[turn >> 5] : 0.0f; // the pattern's own angle
            float sc[4] = {0, 0, 0, 0};
            bool scissor = (part & 64) != 0;
            if (scissor) {
                sc[0] = coord(in, ratio, fw);
                sc[1] = coord(in, ratio, fh);
                sc[2] = coord(in, ratio, fw) + 8;
                sc[3] = coord(in, ratio, fh) + 8;
            }
            bool global = (part & 128) != 0;
            if (!nearest)
                end(); // a mixed paint is alone in its frame
            begin();
            each([&](Side& d) {
                tvrSave(d.ctx);
                if (scissor)
                    tvrScissor(d.ctx, sc[0], sc[1], sc[2], sc[3]);
                transform(d.ctx, turn, fw, fh);
                if (global)
                    tvrGlobalAlpha(d.ctx, 0.6f);
                tvrBeginPath(d.ctx);
                tvrRect(d.ctx, rx, ry, rw, rh);
                tvrFillPaint(d.ctx, tvrImagePattern(d.ctx, ox, oy, ew, eh, angle, d.image, alpha));
                tvrFill(d.ctx);
                tvrRestore(d.ctx);
            });
            if (!nearest) {
                bilinear = true;
                end();
            }
            break;
        }
        case 5: { // a region update (or the whole image) between paints
            unsigned a = in.byte(), b = in.byte(), c = in.byte(), e = in.byte();
            int x = (int)(a % (unsigned)(iw + 2)) - 1, y = (int)(b % (unsigned)(ih + 2)) - 1;
            int w = (int)(c % (unsigned)(iw + 2)), h = (int)(e % (unsigned)(ih + 2));
            unsigned mode = in.byte();
            end();
            for (int ty = 0; ty < ih; ty++)
                for (int tx = 0; tx < iw; tx++)
                    if (tx >= x && tx < x + w && ty >= y && ty < y + h) {
                        unsigned char* p = &texels[((size_t)ty * iw + tx) * 4];
                        int k = kind == 0 || (mode & 3) == 1 ? 0 : 1; // opaque, or the image's kind
                        makeTexel(rng, k, kind == 2, p);
                        if ((mode & 3) == 2 && kind != 0)
                            memset(p, 0, 4); // cleared
                    }
            each([&](Side& d) {
                if (mode & 4)
                    tvrUpdateImage(d.ctx, d.image, texels.data());
                else
                    tvrUpdateImageRegion(d.ctx, d.image, x, y, w, h, texels.data());
            });
            break;
        }
        case 6: { // drawing into the image, in a frame of its own or amid the frame's paints
            float x = coord(in, 1.0f, iw), y = coord(in, 1.0f, ih);
            float w = coord(in, 1.0f, iw) + 8, h = coord(in, 1.0f, ih) + 8;
            TVRcolor c = colour(in);
            const bool amid = open && (op & 8);
            if (!amid)
                end();
            each([&](Side& d) {
                MTVRframebuffer fb{d.image, d.ctx};
                mtvrBindFramebuffer(&fb);
                if (!amid)
                    tvrBeginFrame(d.ctx, (float)iw / ratio, (float)ih / ratio);
                tvrBeginPath(d.ctx);
                tvrRect(d.ctx, x / ratio, y / ratio, w / ratio, h / ratio);
                tvrFillColor(d.ctx, c);
                tvrFill(d.ctx);
                if (!amid)
                    tvrEndFrame(d.ctx);
                mtvrBindScreen(d.ctx);
            });
            if (!amid)
                sameImage();
            break;
        }
        default: // the frame ends
            end();
            break;
        }
    }
    end();
    renderLate();
    each([&](Side& d) { tvrDeleteMTL(d.ctx); });
    return 0;
}
