// A host that draws the page itself: a tovri::IHostDraw of its own, painting into a software buffer, built against
// the installed engine with pkg-config only (see the Makefile).
// usage: host-draw PAGE.tov OUT.png
// It has no font rasterizer: a glyph is a block of the text colour. Its handles are its own: images and fonts are
// small integers (indexes into its tables), a frame buffer is a record that starts with its width.
#include <IHostDraw.h>
#include <IHostWindow.h>
#include <TwKit.h>
#include <metal/mtvr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tovri;

namespace {

constexpr int kWidth = 320, kHeight = 240; // logical pixels; this host draws one device pixel per logical pixel

// Premultiplied RGBA8 pixels.
struct Surface {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    Surface(int w, int h) : width(w), height(h), px(size_t(w) * size_t(h) * 4, 0) {}
};

struct Premul {
    float r, g, b, a; // 0-1, premultiplied
};
Premul premul(const color& c, float alpha = 1.0f) {
    const float a = c.a / 255.0f * alpha;
    return {c.r / 255.0f * a, c.g / 255.0f * a, c.b / 255.0f * a, a};
}

matrix inverse(const matrix& m) {
    const float det = m.a * m.d - m.b * m.c;
    if (det == 0.0f)
        return matrix{0, 0, 0, 0, 0, 0, 0};
    matrix i{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0, 0};
    i.tx = -(i.a * m.tx + i.c * m.ty);
    i.ty = -(i.b * m.tx + i.d * m.ty);
    return i;
}

matrix multiply(const matrix& m, const matrix& n) { // m after n
    return matrix{m.a * n.a + m.c * n.b,
                  m.b * n.a + m.d * n.b,
                  m.a * n.c + m.c * n.d,
                  m.b * n.c + m.d * n.d,
                  m.a * n.tx + m.c * n.ty + m.tx,
                  m.b * n.tx + m.d * n.ty + m.ty,
                  0};
}

bool inside(const position& r, float x, float y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// A convex clip polygon, in the target's pixels.
bool insidePolygon(const ClipRegion& c, float x, float y) {
    int sign = 0;
    for (int i = 0; i < c.cornerCount; ++i) {
        const point p = c.corners[i], q = c.corners[(i + 1) % c.cornerCount];
        const float cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign)
            return false;
        sign = s != 0 ? s : sign;
    }
    return true;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> px; // premultiplied
    bool live = false;
};

struct FrameBuffer {
    int width; // the first field is the width: the engine must not take it for an id
    int height;
    Surface surface;
};

class Draw : public IHostDraw {
public:
    Surface screen{kWidth, kHeight};
    std::vector<Image> images; // image handle n is images[n - 1]
    std::vector<int> fonts;    // font handle n has the pixel size fonts[n - 1] (0: deleted)
    std::vector<FrameBuffer*> frameBuffers;
    std::vector<ClipRegion> clips;
    int groups = 0, liveImages = 0, liveFonts = 0, wrongHandles = 0;
    Surface* target = &screen; // the screen, or the bound frame buffer
    matrix canvas;             // the canvas's current transform
    std::vector<matrix> saved;

    // Fills the part of the target that the rectangle r under m covers; shade gives a local point's colour.
    template <class Shade> void fill(const matrix& m, const position& r, Shade shade, bool copy = false) {
        const matrix inv = inverse(m);
        const point c[4] = {m.apply(r.x, r.y), m.apply(r.x + r.width, r.y), m.apply(r.x, r.y + r.height),
                            m.apply(r.x + r.width, r.y + r.height)};
        float x0 = c[0].x, y0 = c[0].y, x1 = x0, y1 = y0;
        for (const point& p : c)
            x0 = std::fmin(x0, p.x), y0 = std::fmin(y0, p.y), x1 = std::fmax(x1, p.x), y1 = std::fmax(y1, p.y);
        for (int y = std::max(0, int(std::floor(y0))); y < std::min(target->height, int(std::ceil(y1))); ++y)
            for (int x = std::max(0, int(std::floor(x0))); x < std::min(target->width, int(std::ceil(x1))); ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                const point local = inv.apply(cx, cy);
                if (!inside(r, local.x, local.y))
                    continue;
                bool clipped = false;
                for (const ClipRegion& clip : clips) // the clips hold on the screen only
                    clipped = clipped || (target == &screen && !insidePolygon(clip, cx, cy));
                if (clipped)
                    continue;
                const Premul s = shade(local.x, local.y);
                uint8_t* d = &target->px[(size_t(y) * size_t(target->width) + size_t(x)) * 4];
                const float keep = copy ? 0.0f : 1.0f - s.a;
                const float out[4] = {s.r, s.g, s.b, s.a};
                for (int i = 0; i < 4; ++i)
                    d[i] = uint8_t(std::lround(std::fmin(1.0f, out[i] + d[i] / 255.0f * keep) * 255.0f));
            }
    }
    // The pixel of an image at (u, v) in its own pixels, the coordinates wrapped: a source larger than the image
    // tiles it. tint's alpha is the element's opacity.
    static Premul sample(const uint8_t* px, int w, int h, float u, float v, float alpha) {
        const int x = ((int(std::floor(u)) % w) + w) % w, y = ((int(std::floor(v)) % h) + h) % h;
        const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {p[0] / 255.0f * alpha, p[1] / 255.0f * alpha, p[2] / 255.0f * alpha, p[3] / 255.0f * alpha};
    }
    void drawPixels(const uint8_t* px, int w, int h, const matrix& m, const position& dst, position src, float alpha) {
        if (w <= 0 || h <= 0 || dst.width <= 0 || dst.height <= 0)
            return;
        if (src.width <= 0 || src.height <= 0) // a zero source: the whole image
            src = position{0, 0, float(w), float(h)};
        fill(m, dst, [&](float x, float y) {
            return sample(px, w, h, src.x + (x - dst.x) * src.width / dst.width,
                          src.y + (y - dst.y) * src.height / dst.height, alpha);
        });
    }
    Image* image(unsigned int* handle) {
        const uintptr_t n = reinterpret_cast<uintptr_t>(handle);
        if (n >= 1 && n <= images.size() && images[n - 1].live)
            return &images[n - 1];
        ++wrongHandles;
        return nullptr;
    }
    int fontSize(unsigned int* handle) const {
        const uintptr_t n = reinterpret_cast<uintptr_t>(handle);
        return n >= 1 && n <= fonts.size() ? fonts[n - 1] : 0;
    }

    // The frame: the engine paints the page between these two.
    void onPrePaint() override {
        target = &screen;
        fill(
            matrix(), position{0, 0, kWidth, kHeight},
            [](float, float) {
                return Premul{1, 1, 1, 1};
            },
            true);
    }
    void onEndPaint(int) override {
        if (!clips.empty() || groups != 0)
            std::fprintf(stderr, "host-draw: unbalanced frame: %zu clips, %d groups\n", clips.size(), groups);
    }

    // Fonts: every glyph is a block, 0.6 of the size wide.
    unsigned int* createFont(const char*, int size, int, unsigned int, font_style, FontMetrics* out) override {
        fonts.push_back(size);
        ++liveFonts;
        if (out)
            *out = FontMetrics{int16_t(size * 5 / 4), int16_t(size), int16_t(-(size / 4))};
        return reinterpret_cast<unsigned int*>(uintptr_t(fonts.size()));
    }
    void delFont(unsigned int* font) override {
        const uintptr_t n = reinterpret_cast<uintptr_t>(font);
        if (n >= 1 && n <= fonts.size() && fonts[n - 1] != 0)
            fonts[n - 1] = 0, --liveFonts;
    }
    float charWidth(unsigned int, unsigned int* font) override { return fontSize(font) * 0.6f; }
    float textWidth(const char* utf8, unsigned int* font) override {
        float w = 0;
        for (const char* p = utf8; *p; ++p)
            w += (uint8_t(*p) & 0xC0) != 0x80 ? charWidth(0, font) : 0.0f; // one advance per code point
        return w;
    }
    // One run at (box.x, box.y) under m; the baseline is one ascent (the size) below the top.
    void drawContentText(unsigned int, unsigned int* font, const matrix& m, const char* utf8, const color& c,
                         const position& box, float, float extra) override {
        const float size = float(fontSize(font)), advance = size * 0.6f + extra;
        float x = box.x;
        for (const char* p = utf8; *p; ++p) {
            if ((uint8_t(*p) & 0xC0) == 0x80)
                continue;
            if (*p != ' ')
                fill(m, position{x + 1, box.y + size * 0.3f, advance - 2, size * 0.7f},
                     [&](float, float) { return premul(c); });
            x += advance;
        }
    }

    // Images: the engine decodes them and gives straight RGBA bytes for the call only.
    unsigned int* createImage(const char*) override {
        images.emplace_back();
        images.back().live = true;
        ++liveImages;
        return reinterpret_cast<unsigned int*>(uintptr_t(images.size()));
    }
    bool initImageByRawData(unsigned int* handle, int w, int h, int, EPixelFormat, const unsigned char* bytes,
                            unsigned long length) override {
        Image* i = image(handle);
        if (!i || w <= 0 || h <= 0 || !bytes || length < (unsigned long)w * (unsigned long)h * 4)
            return false;
        i->width = w, i->height = h;
        i->px.assign(bytes, bytes + size_t(w) * size_t(h) * 4);
        for (size_t p = 0; p < i->px.size(); p += 4)
            for (int k = 0; k < 3; ++k)
                i->px[p + size_t(k)] = uint8_t(i->px[p + size_t(k)] * i->px[p + 3] / 255);
        return true;
    }
    void getImageSize(unsigned int* handle, size& out) override {
        if (Image* i = image(handle); i && i->width > 0)
            out = size{float(i->width), float(i->height)};
    }
    bool delImage(unsigned int* handle) override {
        Image* i = image(handle);
        if (!i)
            return false;
        *i = Image();
        --liveImages;
        return true;
    }
    void drawContentImage(unsigned int, unsigned int* handle, const matrix& m, const position& dst, const position& src,
                          BackgroundRepeat, BackgroundAttachment, const ImageSlice&, const color& tint,
                          const BorderRadiuses&) override {
        if (Image* i = image(handle))
            drawPixels(i->px.data(), i->width, i->height, m, dst, src, tint.a / 255.0f);
    }
    void drawBackgroundImage(unsigned int layer, unsigned int* handle, const matrix& m, const position& dst,
                             const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                             const ImageSlice& slice, const color& tint, const BorderRadiuses& radii) override {
        drawContentImage(layer, handle, m, dst, src, repeat, attachment, slice, tint, radii);
    }

    // Boxes, in the element's local pixels under m (the radii are left out).
    void fillBackgroundRect(unsigned int, const matrix& m, const position& r, const color& c,
                            const BorderRadiuses&) override {
        fill(m, r, [&](float, float) { return premul(c); });
    }
    void drawBorderRect(unsigned int, const matrix& m, const position& b, unsigned int lw, BorderStyle ls,
                        const color& lc, unsigned int rw, BorderStyle rs, const color& rc, unsigned int tw,
                        BorderStyle ts, const color& tc, unsigned int bw, BorderStyle bs, const color& bc,
                        const BorderRadiuses&) override {
        const auto side = [&](BorderStyle s, const color& c, position r) {
            if (s > BorderStyle_hidden)
                fill(m, r, [&](float, float) { return premul(c); });
        };
        side(ls, lc, {b.x, b.y, float(lw), b.height});
        side(rs, rc, {b.x + b.width - float(rw), b.y, float(rw), b.height});
        side(ts, tc, {b.x, b.y, b.width, float(tw)});
        side(bs, bc, {b.x, b.y + b.height - float(bw), b.width, float(bw)});
    }
    void pushClip(unsigned int, const ClipRegion& region) override { clips.push_back(region); }
    void popClip() override { clips.pop_back(); }
    void pushGroup(unsigned int, const matrix&, const size&) override { ++groups; }
    void popGroup() override { --groups; }

    // The canvas: its commands are replayed into its frame buffer, under the canvas's own transform.
    IHFFrameBuffer* createFrameBuffer(int w, int h, int) override {
        frameBuffers.push_back(new FrameBuffer{w, h, Surface(w, h)});
        return reinterpret_cast<IHFFrameBuffer*>(frameBuffers.back());
    }
    FrameBuffer* frameBuffer(const void* handle) {
        for (FrameBuffer* fb : frameBuffers)
            if (fb == handle)
                return fb;
        ++wrongHandles;
        return nullptr;
    }
    void bindFrameBuffer(IHFFrameBuffer* handle) override {
        FrameBuffer* fb = handle ? frameBuffer(handle) : nullptr;
        target = fb ? &fb->surface : &screen;
    }
    void deleteFrameBuffer(IHFFrameBuffer* handle) override {
        if (FrameBuffer* fb = frameBuffer(handle)) {
            std::erase(frameBuffers, fb);
            delete fb;
        }
    }
    void beginFrame(int, int) override { canvas = matrix(), saved.clear(); }
    void save() override { saved.push_back(canvas); }
    void restore() override {
        if (!saved.empty())
            canvas = saved.back(), saved.pop_back();
    }
    void translate(float x, float y) override { canvas = multiply(canvas, matrix{1, 0, 0, 1, x, y, 0}); }
    void scale(float x, float y) override { canvas = multiply(canvas, matrix{x, 0, 0, y, 0, 0, 0}); }
    void rotate(float a) override {
        canvas = multiply(canvas, matrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0, 0});
    }
    void fillRect(unsigned int, const position& r, const color& c) override {
        fill(canvas, r, [&](float, float) { return premul(c); });
    }
    void clearRect(unsigned int, const position& r, const color& c) override { // c is transparent
        fill(
            canvas, r, [&](float, float) { return premul(c); }, true);
    }
    // flag true: a canvas's frame buffer into its box, under m; false: an image into the bound frame buffer.
    void drawImage(unsigned long long handle, const position& dst, const matrix& m, const position& src, const size&,
                   const BorderRadiuses&, bool flag) override {
        const void* h = reinterpret_cast<const void*>(uintptr_t(handle));
        if (flag) {
            if (FrameBuffer* fb = frameBuffer(h))
                drawPixels(fb->surface.px.data(), fb->width, fb->height, m, dst, src, 1.0f);
        } else if (Image* i = image(static_cast<unsigned int*>(const_cast<void*>(h)))) {
            drawPixels(i->px.data(), i->width, i->height, canvas, dst, src, 1.0f);
        }
    }
};

class Host : public IHostWindow {
public:
    void onLoadComplete(const char* url, int code) override {
        if (code != 0 && code != 200)
            failed = true, std::fprintf(stderr, "host-draw: %s did not load (code %d)\n", url, code);
    }
    void onMessage(const char* text) override {
        std::printf("host-draw: page says \"%s\"\n", text);
        said = text;
    }
    bool failed = false;
    std::string said;
};

void onLog(int group, int level, const char* text) {
    if (level >= 2)
        std::fprintf(stderr, "host-draw: [%s] %s\n", group == 1 ? "script" : "engine", text);
}

bool onLoadFile(int, const char*, TwFileLoadedFn) {
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: host-draw PAGE.tov OUT.png\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    static TwPluginImp imp{&onLoadFile, nullptr, &onLog};
    if (!twStartupSimple(&imp, tmp ? tmp : "/tmp", "host-draw")) {
        std::fprintf(stderr, "host-draw: the engine did not start\n");
        return 1;
    }
    Host host;
    auto draw = std::make_unique<Draw>(); // borrowed by the view until twViewDestroy returns
    const uint32_t view = twViewCreate(0);
    twViewInit(view, &host, draw.get(), kWidth, kHeight, nullptr); // no device record: the host draws
    bool ok = view != 0 && twViewLoadPageFromUrl(view, argv[1]) == 0;
    // Frames until the page has drawn its canvas, then two more: the canvas's commands are replayed at the start
    // of the paint after the one that made its frame buffer.
    int after = -1;
    for (int i = 0; ok && i < 10000 && after < 2 && !host.failed; ++i) {
        twViewTick(view);
        twViewPaint(view, 1);
        after += after >= 0 || host.said == "drawn" ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ok = ok && after >= 2 && draw->wrongHandles == 0;
    if (draw->wrongHandles != 0)
        std::fprintf(stderr, "host-draw: %d handles came back that the host never gave\n", draw->wrongHandles);
    if (ok && !mtvrWritePNGPixels(argv[2], kWidth, kHeight, draw->screen.px.data(), kWidth * 4)) {
        std::fprintf(stderr, "host-draw: cannot write %s\n", argv[2]);
        ok = false;
    }
    twViewDestroy(view);
    if (draw->liveImages != 0 || draw->liveFonts != 0 || !draw->frameBuffers.empty()) {
        std::fprintf(stderr, "host-draw: the view kept %d images, %d fonts, %zu frame buffers\n", draw->liveImages,
                     draw->liveFonts, draw->frameBuffers.size());
        ok = false;
    }
    draw.reset();
    twShutdown();
    if (ok)
        std::printf("host-draw: wrote %s\n", argv[2]);
    return ok ? 0 : 1;
}
