// CPU device behind the renderer's back-end table. A frame's calls are copied when made and drawn at
// flush: coverage of one call is gathered per pixel (the maximum where its triangles overlap), then
// shaded once with the paint, the scissor ramp and the blend factors. Pixel centres are sampled, so
// output depends only on the input. Used by the thread of the renderer context that created it and, for
// mtvrRenderFrame, by one other (a render thread): the device's lock keeps them apart.
#include "platform/metal/mtvr.h"
#include "platform/metal/mtvr_kernels.h"
#include "platform/metal/mtvr_report.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <algorithm>
#include <bit>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

struct Texture {
    int type = 0;
    int width = 0;
    int height = 0;
    int flags = 0;
    std::vector<unsigned char> data;
    mutable int opaque = -1; // every alpha 255: 1, not: 0, not known yet: -1
    // Straight-alpha texels premultiplied, made on the image's second paint since it last changed and kept while
    // it is painted: an update premultiplies its rectangle into it, drawing into the texture drops it.
    mutable std::vector<unsigned char> premultiplied;
    mutable bool premultipliedValid = false;
    mutable int paintsSinceChange = 0;
    uint64_t generation = 0; // changes with the texels (updates, drawing into it)
};

enum CallType { kFill, kConvexFill, kStroke, kTriangles };

struct PathRec {
    int fillOffset, fillCount;
    int strokeOffset, strokeCount;
};

struct Call {
    int type;
    int target; // 0: screen, else the image of a frame buffer
    TVRpaint paint;
    TVRcompositeOperationState op;
    TVRscissor scissor;
    float fringe;
    float strokeWidth;
    int pathOffset, pathCount;
    int vertOffset, vertCount;
    // Glyph quads recorded compactly (drawn before the call's vertices) and the mask cache's epoch then.
    int quadOffset, quadCount;
    uint32_t maskEpoch;
};

struct Surface {
    unsigned char* px = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Where a screen call of a frame may touch pixels (x0, y0, x1, y1, ends exclusive; empty when x0 >= x1) and the
// generation of its texture then, to find what the next frame changed.
struct CallMark {
    int call;
    int box[4];
    uint64_t generation;
    bool far; // a vertex beyond the rasteriser's bound: clipped by the rows drawn, so the frame is drawn whole
};

// The texels of device columns under an image paint without rotation or shear: column i samples texel t0[i] (and
// t1[i] with weight w[i] when bilinear; w is 0 where the sample lies within kTexelSnap of a texel centre); t0 < 0
// where the paint is zero. run[i]: the end of the columns from i on whose texels step by one with w 0 (i when i's
// does not qualify), so that a row of them is a run of texels.
struct ImageColumns {
    std::vector<int32_t> t0, t1, run;
    std::vector<float> w;
    bool single = false; // every column has paint and w 0
    // What the columns were made from: the paint's x terms, extent and ratio (their bits), the texture's width, the
    // sampling flags and the columns; a paint with the same key has the same columns.
    uint32_t key[5] = {};
    int keyWidth = 0, keyFlags = 0, keyX0 = 0, keyX1 = -1;
};

// The texel rows of device rows under an image paint without rotation or shear: row y samples texel row
// r0[y - y0] (and r1 with weight ay when bilinear); r0 < 0 where the paint is zero. Keyed as ImageColumns.
struct ImageRows {
    std::vector<int32_t> r0, r1;
    std::vector<float> ay;
    uint32_t key[5] = {};
    int keyHeight = 0, keyFlags = 0, keyY0 = 0, keyY1 = -1;
};

// How a single texel becomes the paint: as it is, colour clamped to alpha, premultiplied, or through floats (a
// colour or alpha other than white).
enum TexelMode { kTexelRaw, kTexelClamp, kTexelPremultiply, kTexelFloat };

// Per-pixel shading inputs of one call, in device pixels.
struct Shader {
    float inner[4]; // premultiplied
    float outer[4];
    bool solid = true;
    float paintInv[6];
    float extent[2];
    float radius, feather;
    // A shadow paint: the rounded rectangle blurred by a Gaussian of standard deviation feather.
    bool shadow = false;
    const Texture* image = nullptr;
    int imageFlags = 0;
    bool hasScissor = false;
    float scissorInv[6];
    float scissorExt[2];
    float scissorScale[2];
    // The scissor's rounded rectangle, when it has one: inverse transform, half sizes, radii, ramp scale.
    bool hasRound = false;
    float roundInv[6];
    float roundExt[2];
    float roundRadii[8];
    float roundScale = 1.0f;
    float ratio = 1.0f;
    // An image paint without rotation or shear: its texels of device columns [colX0, colX1).
    const ImageColumns* columns = nullptr;
    int colX0 = 0, colX1 = 0;
    // And its texel rows of device rows [rowY0, rowY1), made at pixel centres (y + 0.5) · rowsInv.
    const ImageRows* rows = nullptr;
    int rowY0 = 0, rowY1 = 0;
    float rowsInv = 0.0f;
    int texelMode = kTexelFloat;
    bool imageLinear = false;
    bool imageOpaque = false; // every texel paints an opaque pixel
    bool rowsRepeat = false;  // an image paint without rotation scaled up vertically: rows sample the same texel rows
    // The texels the fast paths read: the image's, or its premultiplied copy (then taken raw).
    const unsigned char* texels = nullptr;
    bool fastSampler = false; // rotated and scaled paints sample in integers (not for the general path's checks)
};

// Coverage of one glyph quad at a sub-pixel offset, resampled from the atlas once and reused.
struct GlyphMaskKey {
    int image;
    float s0, t0, s1, t1, fx, fy, w, h;
};

// The key as five words, compared and hashed whole.
struct GlyphMaskId {
    uint64_t w[5];
    bool operator==(const GlyphMaskId& o) const {
        return ((w[0] ^ o.w[0]) | (w[1] ^ o.w[1]) | (w[2] ^ o.w[2]) | (w[3] ^ o.w[3]) | (w[4] ^ o.w[4])) == 0;
    }
    // Products by odd constants, whose high bits depend on every bit of their word; the table takes the top bits.
    uint64_t hash() const {
        return (w[0] * 0x9e3779b97f4a7c15ull) ^ (w[1] * 0xff51afd7ed558ccdull) ^ (w[2] * 0xc4ceb9fe1a85ec53ull) ^
               (w[3] * 0x87c37b91114253d5ull) ^ (w[4] * 0x4cf5ad432745937full);
    }
};

inline uint64_t floatPair(float a, float b) {
    return std::bit_cast<uint32_t>(a) | (uint64_t)std::bit_cast<uint32_t>(b) << 32;
}
inline float lowFloat(uint64_t v) {
    return std::bit_cast<float>((uint32_t)v);
}
inline float highFloat(uint64_t v) {
    return std::bit_cast<float>((uint32_t)(v >> 32));
}

inline GlyphMaskKey keyOf(const GlyphMaskId& id) {
    GlyphMaskKey k;
    k.image = (int)(uint32_t)id.w[0];
    k.s0 = lowFloat(id.w[1]);
    k.t0 = highFloat(id.w[1]);
    k.s1 = lowFloat(id.w[2]);
    k.t1 = highFloat(id.w[2]);
    k.fx = lowFloat(id.w[3]);
    k.fy = highFloat(id.w[3]);
    k.w = lowFloat(id.w[4]);
    k.h = highFloat(id.w[4]);
    return k;
}

// A cached mask: `h` rows of `stride` coverage bytes at `offset` in the arena (the stride is a multiple of
// 16, so groups of pixels may read past `w`), followed by the first and last non-zero column of each row
// (first > last for an empty row). tx0…ty1 bound the atlas texels it was sampled from.
struct GlyphMask {
    GlyphMaskId id;
    uint32_t offset;
    int w, h, stride;
    int by0, by1; // rows with coverage
    int tx0, ty0, tx1, ty1;
    bool live;
};

// Glyph masks in one arena, found through an open-addressing table; emptied whole when it fills. A texture
// update drops only the masks whose texels it changes, so glyphs added to the atlas leave the others valid.
struct GlyphMaskCache {
    static constexpr int kSlotBits = 14;
    static constexpr size_t kSlots = (size_t)1 << kSlotBits;
    static constexpr size_t kMaxMasks = kSlots / 2;
    static constexpr size_t kMaxArena = 32u << 20;
    // Mask index + 1 in the low half (0 is empty), 16 more bits of the hash in the high half.
    std::vector<uint32_t> slots;
    std::vector<GlyphMask> masks;
    std::vector<unsigned char> arena;
    size_t made = 0;    // masks resampled since creation (for tests)
    uint32_t epoch = 0; // changes whenever masks are dropped, so that references to them are looked up again

    void clear() {
        std::fill(slots.begin(), slots.end(), 0);
        masks.clear();
        arena.clear();
        epoch++;
    }
    static size_t home(uint64_t hash) { return (size_t)(hash >> (64 - kSlotBits)); }
    static uint32_t tag(uint64_t hash) { return (uint32_t)(hash >> (48 - kSlotBits)) & 0xffff0000u; }
    // The mask of the id, or the slot where it goes (*slot) and null.
    const GlyphMask* find(const GlyphMaskId& id, size_t* slot) {
        if (slots.empty())
            slots.assign(kSlots, 0);
        uint64_t hash = id.hash();
        uint32_t t = tag(hash);
        for (size_t i = home(hash);; i = (i + 1) & (kSlots - 1)) {
            uint32_t s = slots[i];
            if (s == 0) {
                *slot = i;
                return nullptr;
            }
            if ((s & 0xffff0000u) == t && masks[(s & 0xffffu) - 1].id == id)
                return &masks[(s & 0xffffu) - 1];
        }
    }
    void insert(size_t slot, uint32_t index) { slots[slot] = (index + 1) | tag(masks[index].id.hash()); }
    // The table again from the live masks, after some were dropped.
    void rehash() {
        std::fill(slots.begin(), slots.end(), 0);
        for (size_t k = 0; k < masks.size(); k++) {
            if (!masks[k].live)
                continue;
            size_t slot = 0;
            find(masks[k].id, &slot);
            insert(slot, (uint32_t)k);
        }
    }
    // Drops the masks of an image whose texels in [x0, x1) × [y0, y1) differ between `old` and `now` (both
    // whole images of `width` bytes per row); with `now` null, every mask of the image.
    void invalidate(int image, const unsigned char* old, const unsigned char* now, int width, int x0, int y0, int x1,
                    int y1) {
        size_t dropped = 0;
        for (GlyphMask& m : masks) {
            if (!m.live || (int)(uint32_t)m.id.w[0] != image)
                continue;
            int ax = m.tx0 > x0 ? m.tx0 : x0, bx = m.tx1 < x1 - 1 ? m.tx1 : x1 - 1;
            int ay = m.ty0 > y0 ? m.ty0 : y0, by = m.ty1 < y1 - 1 ? m.ty1 : y1 - 1;
            if (now != nullptr && (ax > bx || ay > by))
                continue;
            bool changed = now == nullptr;
            for (int y = ay; y <= by && !changed; y++) {
                size_t off = (size_t)y * width + ax;
                changed = memcmp(old + off, now + off, (size_t)(bx - ax + 1)) != 0;
            }
            if (changed) {
                m.live = false;
                dropped++;
            }
        }
        if (dropped > 0) {
            rehash();
            epoch++;
        }
    }
    const unsigned char* rows(const GlyphMask& m) const { return arena.data() + m.offset; }
    const int16_t* ranges(const GlyphMask& m) const {
        return reinterpret_cast<const int16_t*>(arena.data() + m.offset + (size_t)m.stride * m.h);
    }
};

// A glyph quad (the renderer's six text vertices: two triangles of an axis-aligned rectangle) as recorded: the
// key of its mask, its corners and the mask found for it. Kept from frame to frame by the quad's place in the
// frame, so that a quad with the key of the last frame's quad at its place takes that mask without a lookup.
struct GlyphKey {
    GlyphMaskId id;       // image, atlas coordinates of the corners, offset in the first pixel and size
    float x0, y0, x1, y1; // the corners in view units
    uint32_t mask;        // index in the cache; kNoMask: drawn as triangles
};
constexpr uint32_t kNoMask = ~0u;

// A glyph quad of the frame: the device pixel under its mask's first column and row, and the mask.
struct PlacedQuad {
    int ix, iy;
    uint32_t mask;
};

// Up to four intervals of touched pixels (inclusive ends); near intervals merge, so that a ring
// shape is visited along its two sides rather than across its inside.
struct RowSpans {
    static constexpr int kMax = 4;
    static constexpr int kGap = 16;
    int n = 0;
    int x0[kMax], x1[kMax];
    void add(int a, int b) {
        for (int i = 0; i < n; i++) {
            if (a <= x1[i] + kGap && b >= x0[i] - kGap) {
                if (a < x0[i])
                    x0[i] = a;
                if (b > x1[i])
                    x1[i] = b;
                return;
            }
        }
        if (n < kMax) {
            x0[n] = a;
            x1[n] = b;
            n++;
            return;
        }
        int best = 0, bestGap = 0x7fffffff;
        for (int i = 0; i < n; i++) {
            int gap = a > x1[i] ? a - x1[i] : x0[i] - b;
            if (gap < bestGap) {
                bestGap = gap;
                best = i;
            }
        }
        if (a < x0[best])
            x0[best] = a;
        if (b > x1[best])
            x1[best] = b;
    }
};

// NaN gives 0, so that no colour or coverage reaches a byte conversion undefined.
inline float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// MTVR_RECORD: a screen frame flushed and not yet rasterised: its calls with their data, the pixel ratio and
// clear it was recorded with, the textures its calls read (sorted) and, of those, the ones changed or deleted
// since, as they were when it was recorded (swapped in while it is rasterised).
struct KeptTexture {
    int image;
    std::unique_ptr<Texture> tex;
};

struct PendingFrame {
    bool valid = false;
    std::vector<Call> calls;
    std::vector<PathRec> paths;
    std::vector<TVRvertex> verts;
    std::vector<PlacedQuad> quads;
    std::vector<GlyphKey> glyphKeys;
    std::vector<int> images;
    std::vector<KeptTexture> kept;
    float ratio = 1.0f;
    bool hasClear = false;
    TVRcolor clearColor = {{{0, 0, 0, 0}}};
    bool drawWhole = false; // mtvrRepaintAll before it was recorded
};

} // namespace

struct MTVRcontext {
    int flags = 0;
    MTVRlayer* layer = nullptr;
    std::vector<unsigned char> internal;
    int viewWidthPx = 0, viewHeightPx = 0;
    float ratio = 1.0f;
    float viewWidth = 0, viewHeight = 0;
    bool hasClear = false;
    TVRcolor clearColor = {{{0, 0, 0, 0}}};
    int boundImage = 0;
    std::vector<std::unique_ptr<Texture>> textures; // handle = index + 1, never reused
    std::vector<Call> calls;
    std::vector<PathRec> paths;
    std::vector<TVRvertex> verts;
    std::vector<PlacedQuad> quads;
    // Keys of the frame's glyph quads by their place; the first lastCount are the last frame's, and their masks
    // are live while lastValid and the cache's epoch is lastEpoch.
    std::vector<GlyphKey> glyphKeys;
    size_t lastCount = 0;
    uint32_t lastEpoch = 0;
    bool lastValid = false;
    // Scratch of the rasteriser.
    std::vector<float> coverage;
    std::vector<short> stencil;
    std::vector<RowSpans> rows; // touched pixels of each row, as a few intervals
    int spanY0 = 0, spanY1 = -1;
    // The scratch holds the window [winX0, winX0 + winW) × [winY0, …) of the target: the pixels one call can
    // touch, so that a small shape's coverage stays in the cache.
    int winX0 = 0, winY0 = 0, winW = 0;
    bool* deletedFlag = nullptr;
    GlyphMaskCache glyphMasks;
    // The columns of the last image paints: the pieces of a nine-slice image and images drawn in rows share them.
    static constexpr int kColumnSets = 16;
    ImageColumns imageColumns[kColumnSets];
    int nextColumns = 0;
    ImageRows imageRows[kColumnSets];
    int nextRows = 0;
    std::vector<uint32_t> rowPaint; // a row of image paint, kept from row to row of one fill
    long alignedRects = 0;
    long openFills = 0;  // fills with full-coverage pixels drawn without their scissor
    long callsDrawn = 0; // screen calls rasterised
    // MTVR_DAMAGE: the last frame drawn to the screen, its target and clear, and the pixels the flush draws
    // (screen calls are cut to [bandX0, bandX1) × [bandY0, bandY1)).
    std::vector<Call> lastCalls;
    std::vector<PathRec> lastPaths;
    std::vector<TVRvertex> lastVerts;
    std::vector<PlacedQuad> lastQuads;
    std::vector<CallMark> marks, lastMarks;
    std::vector<unsigned char> hidden; // screen calls of the frame that a later opaque rectangle covers
    // Read without the lock by mtvrRepaintDue (a tick need not wait for a render).
    std::atomic<bool> lastKnown{false};
    std::atomic<unsigned char*> lastPx{nullptr};
    std::atomic<int> lastWidth{0}, lastHeight{0}, lastStride{0};
    float lastRatio = 0.0f;
    TVRcolor lastClear = {{{0, 0, 0, 0}}};
    uint32_t lastMaskEpoch = 0;
    std::atomic<bool> repaintAll{false}; // asked for the next frame recorded or flushed
    // mtvrStopScreen: the screen target is no longer written (a render in progress stops before its next call).
    std::atomic<bool> screenStopped{false};
    // The thread of the last render, and the layer record seen changed by a render that had no frame to draw: with
    // a render thread the record is the host's on that thread, and only renders read it.
    std::atomic<uintptr_t> renderThread{0};
    std::atomic<bool> recordMoved{false};
    bool drawWhole = false;              // the frame being rasterised draws whole
    int bandY0 = 0, bandY1 = 0x7fffffff, bandX0 = 0, bandX1 = 0x7fffffff;
    int damage[4] = {0, 0, 0, 0}; // x, y, w, h of the last flush to the screen
    // The same pixels as a few rectangles (x0, y0, x1, y1) whose union is damage.
    static constexpr int kDamageRects = 4;
    int damageRects[kDamageRects][4] = {};
    int damageRectCount = 0;
    bool damageKnown = false;
    PendingFrame pending;
    // Keeps the view thread (recording, textures, frame-buffer frames) and a render thread (mtvrRenderFrame)
    // apart: a frame holds it from its viewport or first call to its flush or cancel, a render while it rasterises,
    // every other entry for its own work. holder: the thread holding it (0: none); holds: how many times.
    std::mutex lock;
    std::atomic<uintptr_t> holder{0};
    int holds = 0;
    bool recording = false; // the holder records a frame
};

namespace {

thread_local MTVRcontext* tBoundDevice = nullptr;

inline uintptr_t selfId() {
    thread_local char mark;
    return (uintptr_t)&mark;
}

inline bool holdsDevice(const MTVRcontext* dev) {
    return dev->holder.load(std::memory_order_relaxed) == selfId();
}

void acquireDevice(MTVRcontext* dev) {
    if (holdsDevice(dev)) {
        dev->holds++;
        return;
    }
    dev->lock.lock();
    dev->holder.store(selfId(), std::memory_order_relaxed);
    dev->holds = 1;
}

void releaseDevice(MTVRcontext* dev) {
    if (--dev->holds > 0)
        return;
    dev->holder.store(0, std::memory_order_relaxed);
    dev->lock.unlock();
}

// The device held for one entry's work (again on the thread holding it: no wait).
struct DeviceScope {
    MTVRcontext* dev;
    explicit DeviceScope(MTVRcontext* d) : dev(d) {
        if (dev != nullptr)
            acquireDevice(dev);
    }
    ~DeviceScope() {
        if (dev != nullptr)
            releaseDevice(dev);
    }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;
};

// A frame's calls hold the device until its flush or cancel: once per frame, not per call.
inline void holdFrame(MTVRcontext* dev) {
    if (holdsDevice(dev) && dev->recording)
        return;
    acquireDevice(dev);
    dev->recording = true;
}

void endFrameHold(MTVRcontext* dev) {
    if (!holdsDevice(dev) || !dev->recording)
        return;
    dev->recording = false;
    releaseDevice(dev);
}

std::atomic<void (*)(const char*)> gReportSink{nullptr};

void report(MTVRcontext* dev, const char* what, int value) {
    if (!(dev->flags & MTVR_DEBUG))
        return;
    char line[160];
    snprintf(line, sizeof(line), "mtvr: %s (%d)", what, value);
    if (void (*sink)(const char*) = gReportSink.load())
        sink(line);
    else
        fprintf(stderr, "%s\n", line);
}

Texture* findTexture(MTVRcontext* dev, int image) {
    if (image <= 0 || image > (int)dev->textures.size())
        return nullptr;
    return dev->textures[image - 1].get();
}

// Before a texture changes or goes: a recorded frame that reads it keeps it as it is (a copy, or the texture
// itself when it is deleted), so that the frame is rasterised with the texels it was recorded with.
void keepForPending(MTVRcontext* dev, int image, bool deleting) {
    PendingFrame& p = dev->pending;
    if (!p.valid || !std::binary_search(p.images.begin(), p.images.end(), image))
        return;
    for (const KeptTexture& k : p.kept)
        if (k.image == image)
            return;
    std::unique_ptr<Texture>& live = dev->textures[image - 1];
    if (deleting) {
        p.kept.push_back({image, std::move(live)});
        return;
    }
    try {
        auto copy = std::make_unique<Texture>();
        copy->type = live->type;
        copy->width = live->width;
        copy->height = live->height;
        copy->flags = live->flags;
        copy->data = live->data;
        copy->opaque = live->opaque;
        copy->generation = live->generation;
        p.kept.push_back({image, std::move(copy)});
    } catch (const std::bad_alloc&) {
        // The frame is then rasterised with the texture as it is by then.
        report(dev, "no memory to keep a texture for the recorded frame", image);
    }
}

// Row intervals for a target of h rows.
void ensureRows(MTVRcontext* dev, int h) {
    if ((int)dev->rows.size() >= h)
        return;
    dev->rows.assign(h, RowSpans());
    dev->spanY0 = 0;
    dev->spanY1 = -1;
}

// Coverage past the window's last pixel, so that a group of four starting at any pixel of it stays inside.
constexpr size_t kCoverageSlack = 4;

// Points the scratch at the window clip[0..3] (x0, y0, x1, y1, ends exclusive). Every call leaves the
// coverage and the stencil zero where it touched them, so a larger scratch starts zeroed and a smaller
// window reuses it as it is.
void setWindow(MTVRcontext* dev, const int clip[4]) {
    size_t need = (size_t)(clip[2] - clip[0]) * (clip[3] - clip[1]);
    if (dev->coverage.size() < need + kCoverageSlack) {
        dev->coverage.assign(need + kCoverageSlack, 0.0f);
        dev->stencil.assign(need + kCoverageSlack, 0);
    }
    dev->winX0 = clip[0];
    dev->winY0 = clip[1];
    dev->winW = clip[2] - clip[0];
}

inline float* covAt(MTVRcontext* dev, int y, int x) {
    return dev->coverage.data() + (size_t)(y - dev->winY0) * dev->winW + (x - dev->winX0);
}

inline short* stencilAt(MTVRcontext* dev, int y, int x) {
    return dev->stencil.data() + (size_t)(y - dev->winY0) * dev->winW + (x - dev->winX0);
}

inline void markSpan(MTVRcontext* dev, int y, int x0, int x1) {
    dev->rows[y].add(x0, x1);
    if (dev->spanY1 < dev->spanY0) {
        dev->spanY0 = dev->spanY1 = y;
    } else {
        if (y < dev->spanY0)
            dev->spanY0 = y;
        if (y > dev->spanY1)
            dev->spanY1 = y;
    }
}

struct DevVertex {
    double x, y;
    float u, v;
};

// fmin and fmax (a NaN argument gives the other one) as plain comparisons the compiler inlines.
inline double dmin(double a, double b) {
    return (b < a || a != a) ? b : a;
}
inline double dmax(double a, double b) {
    return (b > a || a != a) ? b : a;
}

// ceil of a value well inside the int range.
inline int ceilInt(double v) {
    int i = (int)v;
    return i < v ? i + 1 : i;
}

// Coordinates within this bound are rasterised as they are; larger ones are clipped first.
constexpr double kRasterBound = 1e7;

inline bool inRasterBound(const DevVertex& p) {
    return p.x > -kRasterBound && p.x < kRasterBound && p.y > -kRasterBound && p.y < kRasterBound;
}

// The point of segment pq where coordinate axis (0 x, 1 y) equals k, with u and v interpolated. The
// segment is taken in one fixed direction, so the two triangles sharing an edge get the same point.
inline DevVertex cutEdge(const DevVertex& p, const DevVertex& q, int axis, double k) {
    bool swap = p.y > q.y || (p.y == q.y && p.x > q.x);
    const DevVertex& s = swap ? q : p;
    const DevVertex& e = swap ? p : q;
    double ps = axis == 0 ? s.x : s.y, pe = axis == 0 ? e.x : e.y;
    double t = (k - ps) / (pe - ps);
    DevVertex r;
    r.x = axis == 0 ? k : s.x + (e.x - s.x) * t;
    r.y = axis == 1 ? k : s.y + (e.y - s.y) * t;
    r.u = (float)(s.u + (e.u - s.u) * t);
    r.v = (float)(s.v + (e.v - s.v) * t);
    return r;
}

// Clips a convex polygon to the box [x0, x1] × [y0, y1] (Sutherland-Hodgman); returns the new count.
// `out` and `tmp` hold n + 4 vertices.
inline int clipPolygon(const DevVertex* in, int n, double x0, double y0, double x1, double y1, DevVertex* out,
                       DevVertex* tmp) {
    const double k[4] = {x0, x1, y0, y1};
    const DevVertex* src = in;
    DevVertex* bufs[2] = {tmp, out};
    for (int side = 0; side < 4; side++) {
        DevVertex* dst = bufs[side & 1]; // the last side writes `out`
        int axis = side >> 1;
        bool keepAbove = (side & 1) == 0; // x >= x0, x <= x1, y >= y0, y <= y1
        int m = 0;
        for (int i = 0; i < n; i++) {
            const DevVertex& p = src[i];
            const DevVertex& q = src[(i + 1) % n];
            double vp = axis == 0 ? p.x : p.y, vq = axis == 0 ? q.x : q.y;
            bool inP = keepAbove ? vp >= k[side] : vp <= k[side];
            bool inQ = keepAbove ? vq >= k[side] : vq <= k[side];
            if (inP)
                dst[m++] = p;
            if (inP != inQ)
                dst[m++] = cutEdge(p, q, axis, k[side]);
        }
        n = m;
        src = dst;
        if (n < 3)
            return 0;
    }
    return n;
}

// Calls fn(y, x0, x1, u, v, dudx, dvdx, skip) for every row of pixels whose centres lie in the triangle
// (left and top edges inclusive, right and bottom exclusive), clipped to [cx0, cx1) × [cy0, cy1) and then to the
// columns [bx0, bx1); u and v are interpolated at the centre of pixel x0 − skip, the row's first pixel within the
// clip, so that a pixel's u and v (u + k·dudx from there) do not depend on the columns drawn. A triangle reaching
// far outside is first cut to the clip box plus a pixel, so that shapes of any size cover what they cover;
// non-finite ones are dropped.
template <typename Fn>
void rasterTriangle(const DevVertex& a, const DevVertex& b, const DevVertex& c, int cx0, int cy0, int cx1, int cy1,
                    bool wantUV, Fn&& fn, int bx0 = INT_MIN, int bx1 = INT_MAX) {
    if (!(inRasterBound(a) && inRasterBound(b) && inRasterBound(c))) {
        const double kFinite = 1e300;
        for (const DevVertex* p : {&a, &b, &c})
            if (!(fabs(p->x) < kFinite && fabs(p->y) < kFinite))
                return;
        const DevVertex tri[3] = {a, b, c};
        DevVertex poly[7], tmp[7];
        int n = clipPolygon(tri, 3, cx0 - 1.0, cy0 - 1.0, cx1 + 1.0, cy1 + 1.0, poly, tmp);
        for (int i = 1; i + 1 < n; i++)
            if (inRasterBound(poly[0]) && inRasterBound(poly[i]) && inRasterBound(poly[i + 1]))
                rasterTriangle(poly[0], poly[i], poly[i + 1], cx0, cy0, cx1, cy1, wantUV, fn, bx0, bx1);
        return;
    }
    double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(fabs(det) > 1e-12))
        return;
    double ymin = dmin(a.y, dmin(b.y, c.y)), ymax = dmax(a.y, dmax(b.y, c.y));
    int py0 = ceilInt(ymin - 0.5), py1 = ceilInt(ymax - 0.5); // rows [py0, py1)
    if (py0 < cy0)
        py0 = cy0;
    if (py1 > cy1)
        py1 = cy1;
    if (py0 >= py1)
        return;
    // No pixel centre of the columns drawn lies within the triangle's x range.
    if (dmax(a.x, dmax(b.x, c.x)) < (double)bx0 || dmin(a.x, dmin(b.x, c.x)) > (double)bx1)
        return;
    // Plane equations of u and v.
    double du_dx = 0, du_dy = 0, dv_dx = 0, dv_dy = 0, u0 = 0, v0 = 0;
    if (wantUV) {
        double id = 1.0 / det;
        du_dx = ((b.u - a.u) * (c.y - a.y) - (c.u - a.u) * (b.y - a.y)) * id;
        du_dy = ((c.u - a.u) * (b.x - a.x) - (b.u - a.u) * (c.x - a.x)) * id;
        dv_dx = ((b.v - a.v) * (c.y - a.y) - (c.v - a.v) * (b.y - a.y)) * id;
        dv_dy = ((c.v - a.v) * (b.x - a.x) - (b.v - a.v) * (c.x - a.x)) * id;
        u0 = a.u - du_dx * a.x - du_dy * a.y;
        v0 = a.v - dv_dx * a.x - dv_dy * a.y;
    }
    // Edges with a canonical orientation (top first), so that a shared edge cuts rows identically.
    const DevVertex* e[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    double slope[3];
    for (int k = 0; k < 3; k++) {
        auto& ed = e[k];
        if (ed[0]->y > ed[1]->y || (ed[0]->y == ed[1]->y && ed[0]->x > ed[1]->x)) {
            const DevVertex* t = ed[0];
            ed[0] = ed[1];
            ed[1] = t;
        }
        slope[k] = ed[1]->y > ed[0]->y ? (ed[1]->x - ed[0]->x) / (ed[1]->y - ed[0]->y) : 0.0;
    }
    // Two edges cross every row: one pair above the middle vertex, another from it on. The pair of a run of
    // rows is the edges whose span holds the run's first row centre (the spans' ends are vertices, so it holds
    // for the run).
    double ymid = dmax(dmin(a.y, b.y), dmin(dmax(a.y, b.y), c.y)); // the median
    int pyMid = ymid - 0.5 < py0 ? py0 : (ymid - 0.5 > py1 ? py1 : ceilInt(ymid - 0.5));
    const int runs[3] = {py0, pyMid, py1};
    for (int run = 0; run < 2; run++) {
        int r0 = runs[run], r1 = runs[run + 1];
        if (r0 >= r1)
            continue;
        int k0 = -1, k1 = -1;
        for (int k = 0; k < 3; k++) {
            double yc = r0 + 0.5;
            if (e[k][0]->y <= yc && yc < e[k][1]->y) {
                if (k0 < 0)
                    k0 = k;
                else
                    k1 = k;
            }
        }
        if (k1 < 0)
            continue;
        const DevVertex *t0 = e[k0][0], *t1 = e[k1][0];
        double s0 = slope[k0], s1 = slope[k1];
        for (int py = r0; py < r1; py++) {
            double yc = py + 0.5;
            double xa = t0->x + (yc - t0->y) * s0, xb = t1->x + (yc - t1->y) * s1;
            // Clamped both ways (dmin and dmax also drop a NaN), so the conversions below stay defined.
            double xl = dmin(dmax(dmin(xa, xb), cx0 - 1.0), cx1 + 1.0);
            double xr = dmin(dmax(dmax(xa, xb), cx0 - 1.0), cx1 + 1.0);
            int px0 = ceilInt(xl - 0.5), px1 = ceilInt(xr - 0.5);
            if (px0 < cx0)
                px0 = cx0;
            if (px1 > cx1)
                px1 = cx1;
            const int skip = px0 < bx0 ? bx0 - px0 : 0, end = px1 > bx1 ? bx1 : px1;
            if (px0 + skip >= end)
                continue;
            double xc = px0 + 0.5;
            fn(py, px0 + skip, end, (float)(u0 + du_dx * xc + du_dy * yc), (float)(v0 + dv_dx * xc + dv_dy * yc),
               (float)du_dx, (float)dv_dx, skip);
        }
    }
}

// x where a top-first edge crosses the row centre yc: the same expression as in rasterTriangle, so an
// edge shared with a triangle cuts rows identically.
inline double edgeX(const DevVertex& t, const DevVertex& b, double yc) {
    return t.x + (yc - t.y) * ((b.x - t.x) / (b.y - t.y));
}

inline DevVertex dv(const TVRvertex& v, float ratio);

// Calls fn(y, x0, x1) for the pixels whose centres lie inside a convex polygon (the union of its fan),
// walking its two chains from the top vertex to the bottom one; clipped as rasterTriangle clips.
template <typename Fn>
void rasterConvex(const TVRvertex* verts, int n, float ratio, const int clip[4], int bx0, int bx1, Fn&& fn) {
    if (n < 3)
        return;
    int itop = 0, ibot = 0;
    for (int i = 1; i < n; i++) {
        if (verts[i].y < verts[itop].y)
            itop = i;
        if (verts[i].y > verts[ibot].y)
            ibot = i;
    }
    DevVertex top = dv(verts[itop], ratio), bot = dv(verts[ibot], ratio);
    bool inBound = true;
    for (int i = 0; i < n && inBound; i++)
        inBound = inRasterBound(dv(verts[i], ratio));
    if (!inBound) {
        // Far-reaching polygon: its fan, whose triangles are clipped one by one, covers the same pixels once.
        DevVertex p0 = dv(verts[0], ratio);
        for (int i = 1; i + 1 < n; i++)
            rasterTriangle(
                p0, dv(verts[i], ratio), dv(verts[i + 1], ratio), clip[0], clip[1], clip[2], clip[3], false,
                [&](int y, int x0, int x1, float, float, float, float, int) { fn(y, x0, x1); }, bx0, bx1);
        return;
    }
    if (!(bot.y > top.y))
        return;
    int py0 = ceilInt(top.y - 0.5), py1 = ceilInt(bot.y - 0.5);
    if (py0 < clip[1])
        py0 = clip[1];
    if (py1 > clip[3])
        py1 = clip[3];
    // Chain a walks forwards, chain b backwards; each keeps its current edge (p, q) with p above.
    int a = itop, an = (itop + 1) % n, b = itop, bn = (itop + n - 1) % n;
    DevVertex ap = top, aq = dv(verts[an], ratio), bp = top, bq = dv(verts[bn], ratio);
    int guard = 2 * n + 4;
    for (int py = py0; py < py1; py++) {
        double yc = py + 0.5;
        while (aq.y <= yc && an != ibot && guard-- > 0) {
            a = an;
            an = (an + 1) % n;
            ap = aq;
            aq = dv(verts[an], ratio);
        }
        while (bq.y <= yc && bn != ibot && guard-- > 0) {
            b = bn;
            bn = (bn + n - 1) % n;
            bp = bq;
            bq = dv(verts[bn], ratio);
        }
        if (!(ap.y <= yc && yc < aq.y && bp.y <= yc && yc < bq.y))
            continue;
        double xa = edgeX(ap, aq, yc), xb = edgeX(bp, bq, yc);
        double xl = dmin(dmax(dmin(xa, xb), clip[0] - 1.0), clip[2] + 1.0);
        double xr = dmin(dmax(dmax(xa, xb), clip[0] - 1.0), clip[2] + 1.0);
        int px0 = ceilInt(xl - 0.5), px1 = ceilInt(xr - 0.5);
        px0 = std::max(px0, std::max(clip[0], bx0));
        px1 = std::min(px1, std::min(clip[2], bx1));
        if (px0 < px1)
            fn(py, px0, px1);
    }
    (void)a;
    (void)b;
}

inline DevVertex dv(const TVRvertex& v, float ratio) {
    return DevVertex{(double)v.x * ratio, (double)v.y * ratio, v.u, v.v};
}

float sdroundrect(float px, float py, float ex, float ey, float rad) {
    float ex2 = ex - rad, ey2 = ey - rad;
    float dx = fabsf(px) - ex2, dy = fabsf(py) - ey2;
    float inside = fminf(fmaxf(dx, dy), 0.0f);
    float mx = fmaxf(dx, 0.0f), my = fmaxf(dy, 0.0f);
    return inside + sqrtf(mx * mx + my * my) - rad;
}

// Texel i of a row or column of n: wrapped (repeat) or clamped; an index inside needs no division.
inline int wrapTexel(int i, int n, bool repeat) {
    if ((unsigned)i < (unsigned)n)
        return i;
    if (repeat) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return i < 0 ? 0 : n - 1;
}

// floor of a value within ±1e9 (checked by the callers), without the C library.
inline int floorInt(float v) {
    int i = (int)v;
    return i - ((float)i > v);
}

#ifdef __SSE2__
// An RGBA texel as premultiplied floats 0…1: each channel / 255, colour channels times alpha unless the
// texture is premultiplied (sampleTexture's arithmetic lane by lane).
// Each byte value / 255 as a float, the quotient exactly (a product with 1/255 differs for half of them).
struct UnitTable {
    float v[256];
    constexpr UnitTable() : v() {
        for (int i = 0; i < 256; i++)
            v[i] = (float)i / 255.0f;
    }
};
constexpr UnitTable kUnit;

inline __m128 texelFloats(uint32_t p, bool premultiplied) {
    __m128 c = _mm_setr_ps(kUnit.v[p & 0xff], kUnit.v[(p >> 8) & 0xff], kUnit.v[(p >> 16) & 0xff], kUnit.v[p >> 24]);
    if (premultiplied)
        return c;
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 a = _mm_shuffle_ps(c, c, 0xff);
    return _mm_mul_ps(c, _mm_or_ps(_mm_and_ps(rgb, a), _mm_andnot_ps(rgb, _mm_set1_ps(1.0f))));
}

// Bilinear mix of four texels' floats with weights ax, ay: the row pairs first, then the rows.
inline __m128 mixTexels(__m128 c00, __m128 c10, __m128 c01, __m128 c11, float ax, float ay) {
    __m128 vx = _mm_set1_ps(ax);
    __m128 top = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), vx));
    __m128 bot = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), vx));
    return _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bot, top), _mm_set1_ps(ay)));
}

// Bilinear weights in integers: 1 is kWeightOne.
constexpr int kWeightBits = 14, kWeightOne = 1 << kWeightBits;

inline int weightOf(float a) {
    return (int)(a * (float)kWeightOne + 0.5f);
}

// Bilinear mix of four premultiplied texels with integer weights wx, wy (0…kWeightOne), rounded, colour clamped to
// alpha: within a hundredth of a level of the float mix before rounding. Each row pair is mixed to 1/128 of a
// level, then the rows.
inline uint32_t mixTexelsInt(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, int wx, int wy) {
    const __m128i z = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)c00), _mm_cvtsi32_si128((int)c10)), z);
    __m128i bot = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)c01), _mm_cvtsi32_si128((int)c11)), z);
    // Channel pairs (left, right) of each row, times (1 − wx, wx).
    top = _mm_unpacklo_epi16(top, _mm_srli_si128(top, 8));
    bot = _mm_unpacklo_epi16(bot, _mm_srli_si128(bot, 8));
    const __m128i wxv = _mm_set1_epi32((wx << 16) | (kWeightOne - wx));
    const __m128i half7 = _mm_set1_epi32(1 << (kWeightBits - 8));
    __m128i t = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(top, wxv), half7), kWeightBits - 7);
    __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(bot, wxv), half7), kWeightBits - 7);
    __m128i tb = _mm_unpacklo_epi16(_mm_packs_epi32(t, t), _mm_packs_epi32(b, b));
    const __m128i wyv = _mm_set1_epi32((wy << 16) | (kWeightOne - wy));
    __m128i r = _mm_madd_epi16(tb, wyv);
    r = _mm_srai_epi32(_mm_add_epi32(r, _mm_set1_epi32(1 << (kWeightBits + 6))), kWeightBits + 7);
    r = _mm_packs_epi32(r, r);
    r = _mm_packus_epi16(r, r);
    // Colour at most alpha.
    __m128i a = _mm_srli_epi32(r, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    r = _mm_min_epu8(r, _mm_or_si128(a, _mm_slli_epi32(a, 16)));
    return (uint32_t)_mm_cvtsi128_si32(r);
}

// Premultiplied floats as bytes (toByte per channel, colour channels clamped to alpha), as one word.
inline uint32_t packFloats(__m128 c) {
    c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f)); // a NaN becomes 0, as in clamp01
    __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    __m128i a = _mm_shuffle_epi32(i, 0xff);
    __m128i over = _mm_cmpgt_epi32(i, a);
    i = _mm_or_si128(_mm_and_si128(over, a), _mm_andnot_si128(over, i));
    i = _mm_packs_epi32(i, i);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(i, i));
}
#endif

inline uint32_t loadTexel(const Texture* tex, int x, int y) {
    uint32_t v;
    memcpy(&v, &tex->data[((size_t)y * tex->width + x) * 4], 4);
    return v;
}

void sampleTexture(const Texture* tex, int flags, float s, float t, bool linear, float* out) {
    int w = tex->width, h = tex->height;
    if (w <= 0 || h <= 0) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    if (flags & TVR_IMAGE_FLIPY)
        t = 1.0f - t;
    float fx = s * w - 0.5f, fy = t * h - 0.5f;
    bool rx = (flags & TVR_IMAGE_REPEATX) != 0, ry = (flags & TVR_IMAGE_REPEATY) != 0;
    if (!(fx > -1e9f && fx < 1e9f && fy > -1e9f && fy < 1e9f)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
#ifdef __SSE2__
    if (tex->type == TVR_TEXTURE_RGBA) {
        bool pm = (flags & TVR_IMAGE_PREMULTIPLIED) != 0;
        if (!linear) {
            uint32_t p = loadTexel(tex, wrapTexel(floorInt(fx + 0.5f), w, rx), wrapTexel(floorInt(fy + 0.5f), h, ry));
            _mm_storeu_ps(out, texelFloats(p, pm));
            return;
        }
        int x0 = floorInt(fx), y0 = floorInt(fy);
        int xa = wrapTexel(x0, w, rx), xb = wrapTexel(x0 + 1, w, rx);
        int ya = wrapTexel(y0, h, ry), yb = wrapTexel(y0 + 1, h, ry);
        __m128 c = mixTexels(texelFloats(loadTexel(tex, xa, ya), pm), texelFloats(loadTexel(tex, xb, ya), pm),
                             texelFloats(loadTexel(tex, xa, yb), pm), texelFloats(loadTexel(tex, xb, yb), pm), fx - x0,
                             fy - y0);
        _mm_storeu_ps(out, c);
        return;
    }
#endif
    auto fetch = [&](int x, int y, float* c) {
        x = wrapTexel(x, w, rx);
        y = wrapTexel(y, h, ry);
        if (tex->type == TVR_TEXTURE_ALPHA) {
            float a = tex->data[(size_t)y * w + x] / 255.0f;
            c[0] = c[1] = c[2] = c[3] = a;
        } else {
            const unsigned char* p = &tex->data[((size_t)y * w + x) * 4];
            float a = p[3] / 255.0f;
            if (flags & TVR_IMAGE_PREMULTIPLIED) {
                c[0] = p[0] / 255.0f;
                c[1] = p[1] / 255.0f;
                c[2] = p[2] / 255.0f;
            } else {
                c[0] = p[0] / 255.0f * a;
                c[1] = p[1] / 255.0f * a;
                c[2] = p[2] / 255.0f * a;
            }
            c[3] = a;
        }
    };
    if (!linear) {
        fetch(floorInt(fx + 0.5f), floorInt(fy + 0.5f), out);
        return;
    }
    int x0 = floorInt(fx), y0 = floorInt(fy);
    float ax = fx - x0, ay = fy - y0;
    float c00[4], c10[4], c01[4], c11[4];
    fetch(x0, y0, c00);
    fetch(x0 + 1, y0, c10);
    fetch(x0, y0 + 1, c01);
    fetch(x0 + 1, y0 + 1, c11);
    for (int i = 0; i < 4; i++) {
        float top = c00[i] + (c10[i] - c00[i]) * ax;
        float bot = c01[i] + (c11[i] - c01[i]) * ax;
        out[i] = top + (bot - top) * ay;
    }
}

void setupShader(MTVRcontext* dev, Shader* sh, const Call& call, bool useImage) {
    const TVRpaint& p = call.paint;
    for (int i = 0; i < 3; i++) {
        sh->inner[i] = p.innerColor.rgba[i] * p.innerColor.a;
        sh->outer[i] = p.outerColor.rgba[i] * p.outerColor.a;
    }
    sh->inner[3] = p.innerColor.a;
    sh->outer[3] = p.outerColor.a;
    sh->ratio = dev->ratio;
    sh->image = useImage ? findTexture(dev, p.image) : nullptr;
    if (useImage && p.image != 0 && sh->image == nullptr && p.reserved == 0)
        report(dev, "unknown image", p.image);
    sh->imageFlags = sh->image ? sh->image->flags : 0;
    sh->solid = sh->image == nullptr && memcmp(sh->inner, sh->outer, sizeof(sh->inner)) == 0;
    tvrTransformInverse(sh->paintInv, p.transform);
    sh->extent[0] = p.extent[0];
    sh->extent[1] = p.extent[1];
    sh->radius = p.radius;
    sh->feather = p.feather;
    sh->shadow = p.reserved == TVR_PAINT_SHADOW && sh->image == nullptr;
    if (sh->shadow)
        sh->solid = false;
    sh->hasScissor = call.scissor.extent[0] >= 0.0f;
    if (sh->hasScissor) {
        const float* t = call.scissor.transform;
        tvrTransformInverse(sh->scissorInv, t);
        sh->scissorExt[0] = call.scissor.extent[0];
        sh->scissorExt[1] = call.scissor.extent[1];
        float fringe = call.fringe > 0 ? call.fringe : 1.0f;
        sh->scissorScale[0] = sqrtf(t[0] * t[0] + t[1] * t[1]) / fringe;
        sh->scissorScale[1] = sqrtf(t[2] * t[2] + t[3] * t[3]) / fringe;
        sh->hasRound = call.scissor.roundExtent[0] >= 0.0f;
        if (sh->hasRound) {
            const float* r = call.scissor.roundTransform;
            tvrTransformInverse(sh->roundInv, r);
            memcpy(sh->roundExt, call.scissor.roundExtent, sizeof sh->roundExt);
            memcpy(sh->roundRadii, call.scissor.roundRadii, sizeof sh->roundRadii);
            sh->roundScale = sqrtf(fabsf(r[0] * r[3] - r[1] * r[2])) / fringe;
        }
    }
}

// Bilinear weights this close to 0 or 1 are taken as 0 (one texel): an image at its own size on whole pixels
// is copied, within a quarter level of the blend in each direction.
constexpr float kTexelSnap = 1.0f / 1024.0f;

// The first texel of a bilinear sample at texel coordinate f and the weight of the one after it (snapped).
inline int snapTexel(float f, float* weight) {
    int i = floorInt(f);
    float a = f - i;
    if (a < kTexelSnap) {
        a = 0.0f;
    } else if (a > 1.0f - kTexelSnap) {
        a = 0.0f;
        i++;
    }
    *weight = a;
    return i;
}

bool textureOpaque(const Texture* tex) {
    if (tex->opaque < 0) {
        const unsigned char* d = tex->data.data();
        size_t n = (size_t)tex->width * tex->height;
        unsigned char all = 255;
        for (size_t i = 0; i < n; i++)
            all &= d[4 * i + 3];
        tex->opaque = all == 255 ? 1 : 0;
    }
    return tex->opaque == 1;
}

void premultiplyTexels(const unsigned char* src, unsigned char* dst, size_t n);

// The premultiplied copy of a straight-alpha image, made when it is painted a second time since it changed (an
// image updated for every paint is premultiplied on the way instead); null before that.
const unsigned char* premultipliedTexels(const Texture* tex) {
    if (tex->premultipliedValid)
        return tex->premultiplied.data();
    if (++tex->paintsSinceChange < 2)
        return nullptr;
    // Without room for the copy the image is premultiplied on the way, as before.
    try {
        tex->premultiplied.resize(tex->data.size());
    } catch (const std::bad_alloc&) {
        std::vector<unsigned char>().swap(tex->premultiplied);
        return nullptr;
    }
    premultiplyTexels(tex->data.data(), tex->premultiplied.data(), (size_t)tex->width * tex->height);
    tex->premultipliedValid = true;
    return tex->premultiplied.data();
}

// The texels changed: the copy is let go of, or its rectangle premultiplied again when it stays in use.
void texelsChanged(const Texture* tex, int x, int y, int w, int h, bool keepCopy) {
    tex->paintsSinceChange = 0;
    if (!tex->premultipliedValid)
        return;
    if (!keepCopy || tex->opaque == 1) {
        tex->premultipliedValid = false;
        std::vector<unsigned char>().swap(tex->premultiplied);
        return;
    }
    for (int row = y; row < y + h; row++) {
        size_t off = ((size_t)row * tex->width + x) * 4;
        premultiplyTexels(tex->data.data() + off, tex->premultiplied.data() + off, (size_t)w);
    }
}

// How the texels of an RGBA image paint become its pixels: taken whole where the float arithmetic gives their
// bytes (a white paint colour), else through floats. A straight-alpha image painted again takes its premultiplied
// copy whole.
void setTexelMode(Shader* sh) {
    const Texture* tex = sh->image;
    bool white = sh->inner[0] == 1.0f && sh->inner[1] == 1.0f && sh->inner[2] == 1.0f && sh->inner[3] == 1.0f;
    bool opaque = white && textureOpaque(tex);
    if (!white)
        sh->texelMode = kTexelFloat;
    else if (opaque)
        sh->texelMode = kTexelRaw;
    else
        sh->texelMode = (sh->imageFlags & TVR_IMAGE_PREMULTIPLIED) ? kTexelClamp : kTexelPremultiply;
    sh->imageOpaque = opaque;
    sh->texels = tex->data.data();
    sh->fastSampler = true;
    // Nearest texels only: premultiplied bytes mixed bilinearly would round apart from the float mix.
    if (sh->texelMode == kTexelPremultiply && (sh->imageFlags & TVR_IMAGE_NEAREST)) {
        if (const unsigned char* copy = premultipliedTexels(tex)) {
            sh->texels = copy;
            sh->texelMode = kTexelRaw;
        }
    }
}

// The texels of the n device columns from x0 of an image paint without rotation or shear (see ImageColumns).
void fillImageColumns(ImageColumns* colsOut, const float* m, float ex, float inv, int tw, bool linear, bool repeat,
                      int x0, int n) {
    ImageColumns& cols = *colsOut;
    if ((int)cols.t0.size() < n) {
        cols.t0.resize(n);
        cols.t1.resize(n);
        cols.run.resize(n);
        cols.w.resize(n);
    }
    for (int i = 0; i < n; i++) {
        // The general path's expressions: m[2] is zero, so its term is zero at any row.
        float vx = (x0 + i + 0.5f) * inv;
        float lx = m[0] * vx + m[2] * inv + m[4];
        float fx = lx / ex * tw - 0.5f;
        if (!(fx > -1e9f && fx < 1e9f)) {
            cols.t0[i] = cols.t1[i] = -1;
            cols.w[i] = 0.0f;
            continue;
        }
        if (!linear) {
            cols.t0[i] = cols.t1[i] = wrapTexel(floorInt(fx + 0.5f), tw, repeat);
            cols.w[i] = 0.0f;
            continue;
        }
        float a;
        int tx = snapTexel(fx, &a);
        cols.t0[i] = wrapTexel(tx, tw, repeat);
        cols.t1[i] = wrapTexel(tx + 1, tw, repeat);
        cols.w[i] = a;
    }
    cols.single = true;
    for (int i = n - 1; i >= 0; i--) {
        bool single = cols.t0[i] >= 0 && cols.w[i] == 0.0f;
        cols.single = cols.single && single;
        bool next = i + 1 < n && cols.run[i + 1] > i + 1 && cols.t0[i + 1] == cols.t0[i] + 1;
        cols.run[i] = !single ? i : (next ? cols.run[i + 1] : i + 1);
    }
}

// The texel rows of an image paint without rotation at the row whose centre is at vy (paint4's expressions; m[1]
// is zero, so its term is zero at any column): r0, and r1 with weight ay (0 for nearest texels and within
// kTexelSnap of a texel centre); false where the paint is zero.
bool imageRowIndex(const Shader& sh, float vy, int* r0, int* r1, float* ay) {
    const Texture* tex = sh.image;
    const float* m = sh.paintInv;
    const int th = tex->height;
    const bool repeat = (sh.imageFlags & TVR_IMAGE_REPEATY) != 0;
    float ly = m[1] * vy + m[3] * vy + m[5];
    float t = ly / sh.extent[1];
    if (sh.imageFlags & TVR_IMAGE_FLIPY)
        t = 1.0f - t;
    float fy = t * th - 0.5f;
    if (!(fy > -1e9f && fy < 1e9f))
        return false;
    if (!sh.imageLinear) {
        *r0 = *r1 = wrapTexel(floorInt(fy + 0.5f), th, repeat);
        *ay = 0.0f;
        return true;
    }
    float a;
    int y0 = snapTexel(fy, &a);
    *r0 = wrapTexel(y0, th, repeat);
    *r1 = wrapTexel(y0 + 1, th, repeat);
    *ay = a;
    return true;
}

// The texel rows of the device rows [clip[1], clip[3]) of an image paint with columns, kept for the next paints
// with the same rows.
void prepareImageRows(MTVRcontext* dev, Shader* sh, const int clip[4]) {
    const float inv = 1.0f / sh->ratio;
    const float* m = sh->paintInv;
    uint32_t key[5];
    const float keyFloats[5] = {m[1], m[3], m[5], sh->extent[1], inv};
    memcpy(key, keyFloats, sizeof key);
    const int th = sh->image->height;
    const int keyFlags = sh->imageFlags & (TVR_IMAGE_NEAREST | TVR_IMAGE_REPEATY | TVR_IMAGE_FLIPY);
    ImageRows* found = nullptr;
    for (ImageRows& r : dev->imageRows)
        if (r.keyY0 == clip[1] && r.keyY1 == clip[3] && r.keyHeight == th && r.keyFlags == keyFlags &&
            memcmp(r.key, key, sizeof key) == 0) {
            found = &r;
            break;
        }
    if (found == nullptr) {
        found = &dev->imageRows[dev->nextRows];
        dev->nextRows = (dev->nextRows + 1) % MTVRcontext::kColumnSets;
        int n = clip[3] - clip[1];
        if ((int)found->r0.size() < n) {
            found->r0.resize(n);
            found->r1.resize(n);
            found->ay.resize(n);
        }
        for (int i = 0; i < n; i++) {
            int r0 = -1, r1 = -1;
            float ay = 0.0f;
            if (!imageRowIndex(*sh, (clip[1] + i + 0.5f) * inv, &r0, &r1, &ay))
                r0 = r1 = -1;
            found->r0[i] = r0;
            found->r1[i] = r1;
            found->ay[i] = ay;
        }
        memcpy(found->key, key, sizeof key);
        found->keyHeight = th;
        found->keyFlags = keyFlags;
        found->keyY0 = clip[1];
        found->keyY1 = clip[3];
    }
    sh->rows = found;
    sh->rowY0 = clip[1];
    sh->rowY1 = clip[3];
    sh->rowsInv = inv;
}

// For an RGBA image paint without rotation or shear, the texels of the device columns [clip[0], clip[2]), with
// the general path's arithmetic (paint4 and sampleTexture), so that its rows are shaded from them.
void prepareImageColumns(MTVRcontext* dev, Shader* sh, const int clip[4]) {
    const Texture* tex = sh->image;
    const float* m = sh->paintInv;
    sh->columns = nullptr;
    sh->rows = nullptr;
    if (tex == nullptr || tex->type != TVR_TEXTURE_RGBA || tex->width <= 0 || tex->height <= 0 || m[1] != 0.0f ||
        m[2] != 0.0f || sh->extent[0] == 0.0f || sh->extent[1] == 0.0f || clip[2] <= clip[0])
        return;
    int n = clip[2] - clip[0];
    const int flags = sh->imageFlags, tw = tex->width;
    const bool linear = !(flags & TVR_IMAGE_NEAREST), repeat = (flags & TVR_IMAGE_REPEATX) != 0;
    const float inv = 1.0f / sh->ratio;
    uint32_t key[5];
    const float keyFloats[5] = {m[0], m[2], m[4], sh->extent[0], inv};
    memcpy(key, keyFloats, sizeof key);
    const int keyFlags = flags & (TVR_IMAGE_NEAREST | TVR_IMAGE_REPEATX);
    ImageColumns* found = nullptr;
    for (ImageColumns& c : dev->imageColumns)
        if (c.keyX0 == clip[0] && c.keyX1 == clip[2] && c.keyWidth == tw && c.keyFlags == keyFlags &&
            memcmp(c.key, key, sizeof key) == 0) {
            found = &c;
            break;
        }
    if (found == nullptr) {
        found = &dev->imageColumns[dev->nextColumns];
        dev->nextColumns = (dev->nextColumns + 1) % MTVRcontext::kColumnSets;
        fillImageColumns(found, m, sh->extent[0], inv, tw, linear, repeat, clip[0], n);
        memcpy(found->key, key, sizeof key);
        found->keyWidth = tw;
        found->keyFlags = keyFlags;
        found->keyX0 = clip[0];
        found->keyX1 = clip[2];
    }
    ImageColumns& cols = *found;
    sh->imageLinear = linear;
    sh->rowsRepeat = fabsf(m[3] * inv / sh->extent[1] * (float)tex->height) < 1.0f;
    sh->columns = &cols;
    sh->colX0 = clip[0];
    sh->colX1 = clip[2];
    prepareImageRows(dev, sh, clip);
}

// Device-pixel box outside which the scissor lets nothing through.
void scissorClip(const Shader& sh, const Call& call, int* cx0, int* cy0, int* cx1, int* cy1) {
    if (!sh.hasScissor)
        return;
    const float* t = call.scissor.transform;
    float ex = call.scissor.extent[0], ey = call.scissor.extent[1];
    float hx = (fabsf(t[0]) * ex + fabsf(t[2]) * ey) * sh.ratio + 1.0f;
    float hy = (fabsf(t[1]) * ex + fabsf(t[3]) * ey) * sh.ratio + 1.0f;
    float cx = t[4] * sh.ratio, cy = t[5] * sh.ratio;
    float fx0 = floorf(cx - hx), fy0 = floorf(cy - hy), fx1 = ceilf(cx + hx), fy1 = ceilf(cy + hy);
    if (fx0 > *cx0)
        *cx0 = fx0 > (float)*cx1 ? *cx1 : (int)fx0;
    if (fy0 > *cy0)
        *cy0 = fy0 > (float)*cy1 ? *cy1 : (int)fy0;
    if (fx1 < *cx1)
        *cx1 = fx1 < (float)*cx0 ? *cx0 : (int)fx1;
    if (fy1 < *cy1)
        *cy1 = fy1 < (float)*cy0 ? *cy0 : (int)fy1;
}

// The part of a pixel at (vx, vy) inside the scissor's rounded corners (1 away from them): an elliptic corner's
// distance taken along the shorter radius.
inline float roundFactor(const Shader& sh, float vx, float vy) {
    const float* m = sh.roundInv;
    const float lx = m[0] * vx + m[2] * vy + m[4];
    const float ly = m[1] * vx + m[3] * vy + m[5];
    const int corner = ly < 0.0f ? (lx < 0.0f ? 0 : 1) : (lx < 0.0f ? 3 : 2);
    const float rx = sh.roundRadii[corner * 2], ry = sh.roundRadii[corner * 2 + 1];
    if (!(rx > 0.0f && ry > 0.0f))
        return 1.0f;
    const float qx = fabsf(lx) - (sh.roundExt[0] - rx), qy = fabsf(ly) - (sh.roundExt[1] - ry);
    if (qx <= 0.0f || qy <= 0.0f)
        return 1.0f;
    const float ux = qx / rx, uy = qy / ry;
    const float d = (sqrtf(ux * ux + uy * uy) - 1.0f) * fminf(rx, ry);
    return clamp01(0.5f - d * sh.roundScale);
}

inline float scissorFactor(const Shader& sh, float vx, float vy) {
    const float* m = sh.scissorInv;
    float lx = m[0] * vx + m[2] * vy + m[4];
    float ly = m[1] * vx + m[3] * vy + m[5];
    float scx = fabsf(lx) - sh.scissorExt[0];
    float scy = fabsf(ly) - sh.scissorExt[1];
    float f = clamp01(0.5f - scx * sh.scissorScale[0]) * clamp01(0.5f - scy * sh.scissorScale[1]);
    if (sh.hasRound && f > 0.0f)
        f *= roundFactor(sh, vx, vy);
    return f;
}

// One axis of scissorFactor for a scissor without rotation or shear (scissorInv[1] and [2] zero): the same
// operations, whose product is scissorFactor's value bit for bit.
inline float scissorAxis(const Shader& sh, int axis, float v) {
    const float* m = sh.scissorInv;
    float l = axis == 0 ? m[0] * v + m[4] : m[3] * v + m[5];
    return clamp01(0.5f - (fabsf(l) - sh.scissorExt[axis]) * sh.scissorScale[axis]);
}

// The device pixels of clip where an axis-aligned scissor lets the paint through whole (a factor of exactly 1),
// as a box (x0, y0, x1, y1, ends exclusive); false when there are none or the scissor is turned. Along each axis
// the factor rises to 1 and falls again, so those pixels are one interval.
bool scissorOpenBox(const Shader& sh, const int clip[4], int box[4]) {
    if (!sh.hasScissor || sh.hasRound || sh.scissorInv[1] != 0.0f || sh.scissorInv[2] != 0.0f)
        return false;
    float inv = 1.0f / sh.ratio;
    for (int axis = 0; axis < 2; axis++) {
        int lo = clip[axis], hi = clip[axis + 2];
        while (lo < hi && scissorAxis(sh, axis, (lo + 0.5f) * inv) != 1.0f)
            lo++;
        while (hi > lo && scissorAxis(sh, axis, (hi - 1 + 0.5f) * inv) != 1.0f)
            hi--;
        if (lo >= hi)
            return false;
        box[axis] = lo;
        box[axis + 2] = hi;
    }
    // The corners through the general expression.
    for (int k = 0; k < 4; k++) {
        float vx = ((k & 1 ? box[2] - 1 : box[0]) + 0.5f) * inv, vy = ((k & 2 ? box[3] - 1 : box[1]) + 0.5f) * inv;
        if (scissorFactor(sh, vx, vy) != 1.0f)
            return false;
    }
    return true;
}

// The part of a Gaussian of deviation sigma along x that falls in [-e, e] (centred at u).
inline float gaussianSpan(float u, float e, float k) {
    return 0.5f * (erff((e - u) * k) + erff((e + u) * k));
}

// How much of a rounded rectangle (half sizes ex, ey, corner radius r, centred at the origin) a Gaussian blur of
// deviation sigma leaves at (x, y): exact for square corners (the blur is separable), and for rounded ones the
// row-by-row integral of the exact horizontal spans, sampled along y.
float shadowCoverage(float x, float y, float ex, float ey, float r, float sigma) {
    if (!(sigma > 0.05f)) {
        const float d = sdroundrect(x, y, ex, ey, r);
        return clamp01(0.5f - d);
    }
    const float k = 0.70710678f / sigma;
    // Square corners, or a point whose blur reaches no corner's rows (or columns): the separable form is exact.
    if (r <= 0.0f || fabsf(y) + 3.0f * sigma <= ey - r || fabsf(x) + 3.0f * sigma <= ex - r)
        return gaussianSpan(x, ex, k) * gaussianSpan(y, ey, k);
    // Rows of the rectangle within three deviations of y, midpoints of equal steps.
    const float lo = fmaxf(y - 3.0f * sigma, -ey), hi = fminf(y + 3.0f * sigma, ey);
    if (hi <= lo)
        return 0.0f;
    constexpr int kSteps = 12;
    const float step = (hi - lo) / kSteps;
    const float norm = step / (sigma * 2.5066283f);
    float sum = 0.0f;
    for (int i = 0; i < kSteps; i++) {
        const float row = lo + (float(i) + 0.5f) * step;
        // Half width of the rectangle at this row (narrower in the corners' rows).
        const float into = fabsf(row) - (ey - r);
        float half = ex;
        if (into > 0.0f)
            half = ex - r + sqrtf(fmaxf(0.0f, r * r - into * into));
        const float dy = (row - y) / sigma;
        sum += gaussianSpan(x, half, k) * expf(-0.5f * dy * dy);
    }
    return clamp01(sum * norm);
}

inline void paintColor(const Shader& sh, float vx, float vy, float* out) {
    if (sh.solid) {
        memcpy(out, sh.inner, sizeof(float) * 4);
        return;
    }
    const float* m = sh.paintInv;
    float lx = m[0] * vx + m[2] * vy + m[4];
    float ly = m[1] * vx + m[3] * vy + m[5];
    if (sh.shadow) {
        const float d = 1.0f - shadowCoverage(lx, ly, sh.extent[0], sh.extent[1], sh.radius, sh.feather);
        for (int i = 0; i < 4; i++)
            out[i] = sh.inner[i] + (sh.outer[i] - sh.inner[i]) * d;
        return;
    }
    if (sh.image != nullptr) {
        float s = sh.extent[0] != 0 ? lx / sh.extent[0] : 0;
        float t = sh.extent[1] != 0 ? ly / sh.extent[1] : 0;
        float c[4];
        sampleTexture(sh.image, sh.imageFlags, s, t, !(sh.imageFlags & TVR_IMAGE_NEAREST), c);
        for (int i = 0; i < 4; i++)
            out[i] = c[i] * sh.inner[i];
        return;
    }
    float feather = sh.feather != 0 ? sh.feather : 1.0f;
    float d = clamp01((sdroundrect(lx, ly, sh.extent[0], sh.extent[1], sh.radius) + feather * 0.5f) / feather);
    for (int i = 0; i < 4; i++)
        out[i] = sh.inner[i] + (sh.outer[i] - sh.inner[i]) * d;
}

inline float blendFactor(int f, const float* src, const float* dst, int ch) {
    switch (f) {
    case TVR_ZERO:
        return 0.0f;
    case TVR_ONE:
        return 1.0f;
    case TVR_SRC_COLOR:
        return src[ch];
    case TVR_ONE_MINUS_SRC_COLOR:
        return 1.0f - src[ch];
    case TVR_DST_COLOR:
        return dst[ch];
    case TVR_ONE_MINUS_DST_COLOR:
        return 1.0f - dst[ch];
    case TVR_SRC_ALPHA:
        return src[3];
    case TVR_ONE_MINUS_SRC_ALPHA:
        return 1.0f - src[3];
    case TVR_DST_ALPHA:
        return dst[3];
    case TVR_ONE_MINUS_DST_ALPHA:
        return 1.0f - dst[3];
    case TVR_SRC_ALPHA_SATURATE:
        return ch == 3 ? 1.0f : fminf(src[3], 1.0f - dst[3]);
    default:
        return 0.0f;
    }
}

// Each byte of a packed pixel times k / 255, rounded (k in 0…255).
inline uint32_t scalePixel(uint32_t v, uint32_t k) {
    uint32_t rb = (v & 0x00ff00ffu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((v >> 8) & 0x00ff00ffu) * k + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Source over with a premultiplied source: no byte overflows, as every channel of src is at most its alpha.
inline void overPixel(unsigned char* p, uint32_t src) {
    uint32_t d;
    memcpy(&d, p, 4);
    d = src + scalePixel(d, 255u - (src >> 24));
    memcpy(p, &d, 4);
}

#ifdef __SSE2__
// Each 16-bit lane times its factor / 255, rounded as scalePixel does (no lane exceeds 255 · 255 + 255).
// For t < 65536, (t + (t >> 8)) >> 8 equals (t · 257) >> 16: one high multiply.
inline __m128i scale16(__m128i v, __m128i k) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, k), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Four straight-alpha pixels premultiplied: each colour byte times its alpha / 255, rounded (the float path's bytes).
inline __m128i premultiply4(__m128i v) {
    __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_srli_epi32(v, 24);
    __m128i a16 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    // Alpha's own lane is multiplied by 255, which leaves it.
    const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i colourLanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    __m128i lo = _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi32(a16, a16), colourLanes), alphaLane);
    __m128i hi = _mm_or_si128(_mm_and_si128(_mm_unpackhi_epi32(a16, a16), colourLanes), alphaLane);
    __m128i l = scale16(_mm_unpacklo_epi8(v, zero), lo), h = scale16(_mm_unpackhi_epi8(v, zero), hi);
    return _mm_packus_epi16(l, h);
}

#endif

void premultiplyTexels(const unsigned char* src, unsigned char* dst, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         premultiply4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i))));
#endif
    for (; i < n; i++) {
        const unsigned char* p = src + 4 * i;
        unsigned char* q = dst + 4 * i;
        for (int k = 0; k < 3; k++) {
            uint32_t t = p[k] * p[3] + 128u;
            q[k] = (unsigned char)((t + (t >> 8)) >> 8);
        }
        q[3] = p[3];
    }
}

#ifdef __SSE2__
// Four pixels at once: dst = src + dst · (255 − src alpha) / 255, rounded as scalePixel does.
inline void overPixels4(unsigned char* p, __m128i sv) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ia = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(sv, 24));
    // Alpha factor of each pixel in the 16-bit lanes of its four channels.
    __m128i ia16 = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
    __m128i lo = _mm_unpacklo_epi32(ia16, ia16), hi = _mm_unpackhi_epi32(ia16, ia16);
    __m128i zero = _mm_setzero_si128();
    __m128i dl = scale16(_mm_unpacklo_epi8(d, zero), lo);
    __m128i dh = scale16(_mm_unpackhi_epi8(d, zero), hi);
    __m128i out = _mm_add_epi8(_mm_packus_epi16(dl, dh), sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
}

// Four premultiplied pixels, each times its coverage byte (the bytes of cov4, first pixel lowest), then
// blended source-over: the same results as scalePixel and overPixel one by one.
inline void overPixels4Cov(unsigned char* p, __m128i sv, uint32_t cov4) {
    __m128i zero = _mm_setzero_si128();
    __m128i c = _mm_cvtsi32_si128((int)cov4);
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c); // each coverage byte four times
    __m128i sl = scale16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(c, zero));
    __m128i sh = scale16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(c, zero));
    overPixels4(p, _mm_packus_epi16(sl, sh));
}

// Coverage floats (0…1) of four pixels as rounded bytes, first pixel lowest.
inline uint32_t coverageBytes4(const float* cov) {
    __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(cov), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    i = _mm_packs_epi32(i, i);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(i, i));
}
#endif

inline unsigned char toByte(float v) {
    return (unsigned char)(clamp01(v) * 255.0f + 0.5f);
}

inline void blendPixel(unsigned char* p, const float* src, const TVRcompositeOperationState& op, bool sourceOver) {
    if (sourceOver) {
        float ia = 1.0f - src[3];
        for (int i = 0; i < 4; i++)
            p[i] = toByte(src[i] + p[i] / 255.0f * ia);
        return;
    }
    float dst[4] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    float out[4];
    for (int i = 0; i < 4; i++) {
        bool alpha = i == 3;
        float fs = blendFactor(alpha ? op.srcAlpha : op.srcColor, src, dst, i);
        float fd = blendFactor(alpha ? op.dstAlpha : op.dstColor, src, dst, i);
        out[i] = src[i] * fs + dst[i] * fd;
    }
    for (int i = 0; i < 4; i++)
        p[i] = toByte(out[i]);
}

#ifdef __SSE2__
// Source-over of one premultiplied colour on n pixels (n a multiple of 4), as overPixel gives pixel by pixel.
void overRunSse2(unsigned char* p, int n, uint32_t color) {
    const __m128i sv = _mm_set1_epi32((int)color), zero = _mm_setzero_si128();
    const __m128i ia = _mm_set1_epi16((short)(255 - (color >> 24)));
    for (int x = 0; x < n; x += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * x);
        __m128i d = _mm_loadu_si128(q);
        __m128i dl = scale16(_mm_unpacklo_epi8(d, zero), ia), dh = scale16(_mm_unpackhi_epi8(d, zero), ia);
        _mm_storeu_si128(q, _mm_add_epi8(_mm_packus_epi16(dl, dh), sv));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same, eight pixels at a time.
__attribute__((target("avx2"))) void overRunAvx2(unsigned char* p, int n, uint32_t color) {
    const __m256i sv = _mm256_set1_epi32((int)color), zero = _mm256_setzero_si256();
    const __m256i ia = _mm256_set1_epi16((short)(255 - (color >> 24)));
    const __m256i k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i* q = reinterpret_cast<__m256i*>(p + 4 * x);
        __m256i d = _mm256_loadu_si256(q);
        __m256i dl =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), ia), k128), k257);
        __m256i dh =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), ia), k128), k257);
        _mm256_storeu_si256(q, _mm256_add_epi8(_mm256_packus_epi16(dl, dh), sv));
    }
    if (x < n)
        overRunSse2(p + 4 * x, n - x, color);
}
#endif

using OverRunFn = void (*)(unsigned char*, int, uint32_t);

OverRunFn pickOverRun() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2"))
        return overRunAvx2;
#endif
    return overRunSse2;
}

const OverRunFn overRun = pickOverRun();
#endif

void fillPixels(unsigned char* p, size_t n, uint32_t v);

// Blends one pixel with coverage c: the paint at the pixel's centre (view units), the scissor ramp, the factors.
// Source-over with a gradient, an image or a scissor is shaded a span at a time instead: the paint of four
// pixels (gradients from a ramp of 256 premultiplied colours), coverage as bytes, integer blending.
struct PixelShader {
    const Shader& sh;
    const TVRcompositeOperationState& op;
    bool sourceOver;
    bool fastSolid; // solid paint, no scissor, source-over: integer blending
    bool spans;     // any other paint with source-over: shaded per span
    bool gradient;
    unsigned char solid[4];
    uint32_t packed = 0; // solid as a little-endian RGBA word
    mutable uint32_t scaled[256];
    mutable bool haveScaled = false;
    mutable uint64_t scaledValid[4] = {0, 0, 0, 0};
    // The paint of the last full image row (rowPaint, a row of the target's width, or null), by its texel rows and
    // pixels.
    uint32_t* rowPaint = nullptr;
    mutable const uint32_t *rowR0 = nullptr, *rowR1 = nullptr;
    mutable float rowAy = 0.0f;
    mutable int rowX0 = 0, rowX1 = -1;
    mutable bool rowOpaque = false;
    // Gradient: colours at 256 steps of the ramp and the distance terms of sdroundrect.
    mutable uint32_t ramp[256];
    mutable bool haveRamp = false;
    float ex2 = 0, ey2 = 0, rad = 0, halfFeather = 0, invFeather = 1;

    // The solid colour times one coverage value, computed on first use.
    inline uint32_t scaledOne(uint32_t k) const {
        uint64_t bit = 1ull << (k & 63);
        if (!(scaledValid[k >> 6] & bit)) {
            scaled[k] = scalePixel(packed, k);
            scaledValid[k >> 6] |= bit;
        }
        return scaled[k];
    }

    PixelShader(const Shader& s, const TVRcompositeOperationState& o) : sh(s), op(o) {
        sourceOver = o.srcColor == TVR_ONE && o.dstColor == TVR_ONE_MINUS_SRC_ALPHA && o.srcAlpha == TVR_ONE &&
                     o.dstAlpha == TVR_ONE_MINUS_SRC_ALPHA;
        fastSolid = sourceOver && sh.solid && !sh.hasScissor;
        spans = sourceOver && !fastSolid;
        gradient = !sh.solid && sh.image == nullptr && !sh.shadow;
        for (int i = 0; i < 4; i++)
            solid[i] = toByte(sh.inner[i]);
        // Premultiplied channels never exceed alpha after rounding.
        for (int i = 0; i < 3; i++)
            if (solid[i] > solid[3])
                solid[i] = solid[3];
        memcpy(&packed, solid, 4);
        if (gradient) {
            float feather = sh.feather != 0 ? sh.feather : 1.0f;
            ex2 = sh.extent[0] - sh.radius;
            ey2 = sh.extent[1] - sh.radius;
            rad = sh.radius;
            halfFeather = feather * 0.5f;
            invFeather = 1.0f / feather;
        }
    }

    // A premultiplied colour as bytes, channels clamped to alpha.
    static uint32_t packColor(const float* c) {
        unsigned char b[4] = {toByte(c[0]), toByte(c[1]), toByte(c[2]), toByte(c[3])};
        for (int i = 0; i < 3; i++)
            if (b[i] > b[3])
                b[i] = b[3];
        uint32_t v;
        memcpy(&v, b, 4);
        return v;
    }

    const uint32_t* gradientRamp() const {
        if (!haveRamp) {
            for (int k = 0; k < 256; k++) {
                float d = k * (1.0f / 255.0f), c[4];
                for (int i = 0; i < 4; i++)
                    c[i] = sh.inner[i] + (sh.outer[i] - sh.inner[i]) * d;
                ramp[k] = packColor(c);
            }
            haveRamp = true;
        }
        return ramp;
    }

    // Premultiplied paint of pixels x … x + 3 of the row whose centre is at vy (view units).
    void paint4(int x, float vy, float inv, uint32_t out[4]) const {
        if (sh.solid) {
            out[0] = out[1] = out[2] = out[3] = packed;
            return;
        }
        if (sh.shadow) {
            for (int i = 0; i < 4; i++) {
                float c[4];
                paintColor(sh, (x + i + 0.5f) * inv, vy, c);
                out[i] = packColor(c);
            }
            return;
        }
        const float* m = sh.paintInv;
        if (gradient) {
            const uint32_t* r = gradientRamp();
#ifdef __SSE2__
            __m128 vx = _mm_mul_ps(_mm_add_ps(_mm_set1_ps((float)x + 0.5f), _mm_setr_ps(0, 1, 2, 3)), _mm_set1_ps(inv));
            __m128 lx = _mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(m[0])), _mm_set1_ps(m[2] * vy + m[4]));
            __m128 ly = _mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(m[1])), _mm_set1_ps(m[3] * vy + m[5]));
            __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), zero = _mm_setzero_ps();
            __m128 dx = _mm_sub_ps(_mm_and_ps(lx, absMask), _mm_set1_ps(ex2));
            __m128 dy = _mm_sub_ps(_mm_and_ps(ly, absMask), _mm_set1_ps(ey2));
            __m128 inside = _mm_min_ps(_mm_max_ps(dx, dy), zero);
            __m128 mx = _mm_max_ps(dx, zero), my = _mm_max_ps(dy, zero);
            __m128 d = _mm_sub_ps(_mm_add_ps(inside, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)))),
                                  _mm_set1_ps(rad));
            __m128 t = _mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(halfFeather)), _mm_set1_ps(invFeather));
            t = _mm_min_ps(_mm_max_ps(t, zero), _mm_set1_ps(1.0f)); // a NaN becomes 0 here
            __m128i idx = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
            alignas(16) int k[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(k), idx);
            for (int i = 0; i < 4; i++)
                out[i] = r[k[i]];
#else
            for (int i = 0; i < 4; i++) {
                float vx = (x + i + 0.5f) * inv;
                float lx = m[0] * vx + m[2] * vy + m[4], ly = m[1] * vx + m[3] * vy + m[5];
                float dx = fabsf(lx) - ex2, dy = fabsf(ly) - ey2;
                float inside = dx > dy ? dx : dy;
                inside = inside < 0.0f ? inside : 0.0f;
                float mx = dx > 0.0f ? dx : 0.0f, my = dy > 0.0f ? dy : 0.0f;
                float t = (inside + sqrtf(mx * mx + my * my) - rad + halfFeather) * invFeather;
                t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
                out[i] = r[(int)(t * 255.0f + 0.5f)];
            }
#endif
            return;
        }
#ifdef __SSE2__
        const Texture* tex = sh.image;
        if (tex->type == TVR_TEXTURE_RGBA && tex->width > 0 && tex->height > 0) {
            // Texel coordinates of the four pixels at once, each lane the scalar expression below.
            __m128 vx =
                _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
                                      _mm_set1_ps(0.5f)),
                           _mm_set1_ps(inv));
            __m128 lx =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[0]), vx), _mm_set1_ps(m[2] * vy)), _mm_set1_ps(m[4]));
            __m128 ly =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[1]), vx), _mm_set1_ps(m[3] * vy)), _mm_set1_ps(m[5]));
            __m128 s = sh.extent[0] != 0 ? _mm_div_ps(lx, _mm_set1_ps(sh.extent[0])) : _mm_setzero_ps();
            __m128 t = sh.extent[1] != 0 ? _mm_div_ps(ly, _mm_set1_ps(sh.extent[1])) : _mm_setzero_ps();
            if (sh.imageFlags & TVR_IMAGE_FLIPY)
                t = _mm_sub_ps(_mm_set1_ps(1.0f), t);
            __m128 fxv = _mm_sub_ps(_mm_mul_ps(s, _mm_set1_ps((float)tex->width)), _mm_set1_ps(0.5f));
            __m128 fyv = _mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps((float)tex->height)), _mm_set1_ps(0.5f));
            if (sh.fastSampler && imagePaint4Inside(fxv, fyv, out))
                return;
            alignas(16) float fx[4], fy[4];
            _mm_store_ps(fx, fxv);
            _mm_store_ps(fy, fyv);
            for (int i = 0; i < 4; i++)
                out[i] = imagePaintAt(fx[i], fy[i]);
            return;
        }
#endif
        for (int i = 0; i < 4; i++) {
            float vx = (x + i + 0.5f) * inv;
            float lx = m[0] * vx + m[2] * vy + m[4], ly = m[1] * vx + m[3] * vy + m[5];
            float s = sh.extent[0] != 0 ? lx / sh.extent[0] : 0;
            float t = sh.extent[1] != 0 ? ly / sh.extent[1] : 0;
            float c[4];
            sampleTexture(sh.image, sh.imageFlags, s, t, !(sh.imageFlags & TVR_IMAGE_NEAREST), c);
#ifdef __SSE2__
            out[i] = packFloats(_mm_mul_ps(_mm_loadu_ps(c), _mm_loadu_ps(sh.inner)));
#else
            for (int k = 0; k < 4; k++)
                c[k] *= sh.inner[k];
            out[i] = packColor(c);
#endif
        }
    }

#ifdef __SSE2__
    // paint4 of an RGBA image over pixels [x, x + n) of the row at vy (n ≤ kImageChunk; groups of four may write
    // past n), with the lanes' expressions and the constants taken once.
    const uint32_t* imageSpan(int x, int n, float vy, float inv, uint32_t* buf) const {
        const Texture* tex = sh.image;
        const float* m = sh.paintInv;
        const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), c0 = _mm_set1_ps(m[2] * vy),
                     c1 = _mm_set1_ps(m[3] * vy), m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]);
        const __m128 half = _mm_set1_ps(0.5f), vinv = _mm_set1_ps(inv), one = _mm_set1_ps(1.0f);
        const __m128 e0 = _mm_set1_ps(sh.extent[0]), e1 = _mm_set1_ps(sh.extent[1]);
        const __m128 tw = _mm_set1_ps((float)tex->width), th = _mm_set1_ps((float)tex->height);
        const bool hasX = sh.extent[0] != 0, hasY = sh.extent[1] != 0, flip = (sh.imageFlags & TVR_IMAGE_FLIPY) != 0;
        __m128i xi = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
        for (int i = 0; i < n; i += 4, xi = _mm_add_epi32(xi, _mm_set1_epi32(4))) {
            __m128 vx = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(xi), half), vinv);
            __m128 lx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, vx), c0), m4);
            __m128 ly = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, vx), c1), m5);
            __m128 s = hasX ? _mm_div_ps(lx, e0) : _mm_setzero_ps();
            __m128 t = hasY ? _mm_div_ps(ly, e1) : _mm_setzero_ps();
            if (flip)
                t = _mm_sub_ps(one, t);
            __m128 fx = _mm_sub_ps(_mm_mul_ps(s, tw), half), fy = _mm_sub_ps(_mm_mul_ps(t, th), half);
            if (imagePaint4Inside(fx, fy, buf + i))
                continue;
            alignas(16) float ax[4], ay[4];
            _mm_store_ps(ax, fx);
            _mm_store_ps(ay, fy);
            for (int k = 0; k < 4; k++)
                buf[i + k] = imagePaintAt(ax[k], ay[k]);
        }
        return buf;
    }
#endif

    // The texel rows of an image paint without rotation at the row whose centre is at vy: r0, and r1 with weight
    // ay (0 for nearest texels and within kTexelSnap of a texel centre); false where the paint is zero.
    struct ImageRow {
        const uint32_t* r0;
        const uint32_t* r1;
        float ay;
    };
    bool imageRowAt(float vy, ImageRow* ir) const {
        int r0, r1;
        float ay;
        if (sh.rows != nullptr) {
            // Rows come in order: the next one, else the row whose centre vy is; taken when its centre is vy.
            int y = lastRowY + 1;
            if (!((y + 0.5f) * sh.rowsInv == vy)) {
                float fy = vy * sh.ratio;
                y = fy > -1e9f && fy < 1e9f ? floorInt(fy) : sh.rowY0 - 1;
            }
            if (y >= sh.rowY0 && y < sh.rowY1 && (y + 0.5f) * sh.rowsInv == vy) {
                lastRowY = y;
                const ImageRows& rows = *sh.rows;
                r0 = rows.r0[y - sh.rowY0];
                r1 = rows.r1[y - sh.rowY0];
                ay = rows.ay[y - sh.rowY0];
                if (r0 < 0)
                    return false;
                ir->r0 = rowOf(r0);
                ir->r1 = rowOf(r1);
                ir->ay = ay;
                return true;
            }
        }
        if (!imageRowIndex(sh, vy, &r0, &r1, &ay))
            return false;
        ir->r0 = rowOf(r0);
        ir->r1 = rowOf(r1);
        ir->ay = ay;
        return true;
    }
    const uint32_t* rowOf(int y) const {
        return reinterpret_cast<const uint32_t*>(sh.texels + (size_t)y * sh.image->width * 4);
    }
    mutable int lastRowY = -2;

    // The paint of one texel taken whole.
    inline uint32_t texelPaint(uint32_t p) const {
        switch (sh.texelMode) {
        case kTexelRaw:
            return p;
        case kTexelClamp: {
            uint32_t a = p >> 24, r = p & 0xff, g = (p >> 8) & 0xff, b = (p >> 16) & 0xff;
            r = r < a ? r : a;
            g = g < a ? g : a;
            b = b < a ? b : a;
            return r | g << 8 | b << 16 | a << 24;
        }
        case kTexelPremultiply: {
            // Colour times alpha / 255, rounded: the float path's bytes (no product lies near a half).
            uint32_t a = p >> 24;
            uint32_t rb = (p & 0x00ff00ffu) * a + 0x00800080u;
            rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
            uint32_t g = ((p >> 8) & 0xffu) * a + 0x80u;
            g = ((g + (g >> 8)) >> 8) & 0xffu;
            return rb | g << 8 | a << 24;
        }
        default:
            break;
        }
#ifdef __SSE2__
        return packFloats(
            _mm_mul_ps(texelFloats(p, (sh.imageFlags & TVR_IMAGE_PREMULTIPLIED) != 0), _mm_loadu_ps(sh.inner)));
#else
        float c[4];
        unsigned char b[4];
        memcpy(b, &p, 4);
        float a = b[3] / 255.0f;
        bool pm = (sh.imageFlags & TVR_IMAGE_PREMULTIPLIED) != 0;
        for (int k = 0; k < 3; k++)
            c[k] = pm ? b[k] / 255.0f : b[k] / 255.0f * a;
        c[3] = a;
        for (int k = 0; k < 4; k++)
            c[k] *= sh.inner[k];
        return packColor(c);
#endif
    }

#ifdef __SSE2__
    // floor of four values within ±1e9, as floorInt.
    static inline __m128i floor4(__m128 v) {
        __m128i i = _mm_cvttps_epi32(v);
        return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
    }

    // The paint of four pixels at texel coordinates fx, fy whose texels (both of a bilinear pair) lie inside the
    // image, from the texels the fast paths read, with the nearest texel's arithmetic (the same bytes) and bilinear
    // mixing in integers where the texels are the paint as they are; false, with nothing written, when a texel
    // lies outside.
    inline bool imagePaint4Inside(__m128 fx, __m128 fy, uint32_t out[4]) const {
        const Texture* tex = sh.image;
        const int w = tex->width, flags = sh.imageFlags;
        const bool nearest = (flags & TVR_IMAGE_NEAREST) != 0;
        const __m128 lo = _mm_set1_ps(-1e9f), hi = _mm_set1_ps(1e9f);
        __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(fx, lo), _mm_cmplt_ps(fx, hi)),
                                   _mm_and_ps(_mm_cmpgt_ps(fy, lo), _mm_cmplt_ps(fy, hi)));
        if (_mm_movemask_ps(finite) != 15)
            return false;
        const __m128 half = _mm_set1_ps(0.5f);
        __m128i xi = floor4(nearest ? _mm_add_ps(fx, half) : fx), yi = floor4(nearest ? _mm_add_ps(fy, half) : fy);
        const int span = nearest ? 0 : 1;
        const __m128i minus1 = _mm_set1_epi32(-1);
        __m128i inside = _mm_and_si128(
            _mm_and_si128(_mm_cmpgt_epi32(xi, minus1), _mm_cmplt_epi32(xi, _mm_set1_epi32(w - span))),
            _mm_and_si128(_mm_cmpgt_epi32(yi, minus1), _mm_cmplt_epi32(yi, _mm_set1_epi32(tex->height - span))));
        if (_mm_movemask_epi8(inside) != 0xffff)
            return false;
        alignas(16) int x[4], y[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), xi);
        _mm_store_si128(reinterpret_cast<__m128i*>(y), yi);
        const uint32_t* texels = reinterpret_cast<const uint32_t*>(sh.texels);
        if (nearest) {
            for (int i = 0; i < 4; i++)
                out[i] = texelPaint(texels[(size_t)y[i] * w + x[i]]);
            return true;
        }
        alignas(16) float ax[4], ay[4];
        _mm_store_ps(ax, _mm_sub_ps(fx, _mm_cvtepi32_ps(xi)));
        _mm_store_ps(ay, _mm_sub_ps(fy, _mm_cvtepi32_ps(yi)));
        if (sh.imageOpaque) {
            alignas(16) int wx[4], wy[4];
            const __m128 one = _mm_set1_ps((float)kWeightOne);
            _mm_store_si128(reinterpret_cast<__m128i*>(wx),
                            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_load_ps(ax), one), half)));
            _mm_store_si128(reinterpret_cast<__m128i*>(wy),
                            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_load_ps(ay), one), half)));
            for (int i = 0; i < 4; i++) {
                const uint32_t* p = texels + (size_t)y[i] * w + x[i];
                out[i] = mixTexelsInt(p[0], p[1], p[w], p[w + 1], wx[i], wy[i]);
            }
            return true;
        }
        const bool pm = (flags & TVR_IMAGE_PREMULTIPLIED) != 0;
        for (int i = 0; i < 4; i++) {
            const uint32_t* p = texels + (size_t)y[i] * w + x[i];
            __m128 c = mixTexels(texelFloats(p[0], pm), texelFloats(p[1], pm), texelFloats(p[w], pm),
                                 texelFloats(p[w + 1], pm), ax[i], ay[i]);
            out[i] = packFloats(_mm_mul_ps(c, _mm_loadu_ps(sh.inner)));
        }
        return true;
    }

    // The paint of an RGBA image at texel coordinates (fx, fy): sampleTexture's texels and arithmetic.
    inline uint32_t imagePaintAt(float fx, float fy) const {
        const Texture* tex = sh.image;
        if (!(fx > -1e9f && fx < 1e9f && fy > -1e9f && fy < 1e9f))
            return 0; // no texel: zero paint
        const int w = tex->width, h = tex->height, flags = sh.imageFlags;
        const bool rx = (flags & TVR_IMAGE_REPEATX) != 0, ry = (flags & TVR_IMAGE_REPEATY) != 0;
        const uint32_t* texels = reinterpret_cast<const uint32_t*>(sh.texels != nullptr ? sh.texels : tex->data.data());
        auto load = [texels, w](int x, int y) { return texels[(size_t)y * w + x]; };
        if (flags & TVR_IMAGE_NEAREST)
            return texelPaint(load(wrapTexel(floorInt(fx + 0.5f), w, rx), wrapTexel(floorInt(fy + 0.5f), h, ry)));
        int x0 = floorInt(fx), y0 = floorInt(fy);
        int xa = wrapTexel(x0, w, rx), xb = wrapTexel(x0 + 1, w, rx);
        int ya = wrapTexel(y0, h, ry), yb = wrapTexel(y0 + 1, h, ry);
        if (sh.fastSampler && sh.imageOpaque)
            return mixTexelsInt(load(xa, ya), load(xb, ya), load(xa, yb), load(xb, yb), weightOf(fx - x0),
                                weightOf(fy - y0));
        const bool pm = (flags & TVR_IMAGE_PREMULTIPLIED) != 0;
        __m128 c = mixTexels(texelFloats(load(xa, ya), pm), texelFloats(load(xb, ya), pm),
                             texelFloats(load(xa, yb), pm), texelFloats(load(xb, yb), pm), fx - x0, fy - y0);
        return packFloats(_mm_mul_ps(c, _mm_loadu_ps(sh.inner)));
    }
#endif

    static constexpr int kImageChunk = 64; // a multiple of four

    // The premultiplied paint of pixels [x, x + n) of an image row (n ≤ kImageChunk): a run of texels in place
    // when they are the paint as they are, else written to buf.
    const uint32_t* imageChunk(const ImageRow& ir, int x, int n, uint32_t* buf) const {
        const ImageColumns& cols = *sh.columns;
        int c = x - sh.colX0;
        const bool flat = ir.ay == 0.0f;
        if (flat && sh.texelMode == kTexelRaw && cols.run[c] >= c + n)
            return ir.r0 + cols.t0[c];
        if (flat && cols.single) {
            // One texel a pixel, each with paint.
            const int32_t* t0 = cols.t0.data() + c;
            const uint32_t* r0 = ir.r0;
            switch (sh.texelMode) {
            case kTexelRaw:
                for (int i = 0; i < n; i++)
                    buf[i] = r0[t0[i]];
                return buf;
            case kTexelPremultiply: {
                int i = 0;
#ifdef __SSE2__
                for (; i + 4 <= n; i += 4) {
                    __m128i v =
                        _mm_setr_epi32((int)r0[t0[i]], (int)r0[t0[i + 1]], (int)r0[t0[i + 2]], (int)r0[t0[i + 3]]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i), premultiply4(v));
                }
#endif
                for (; i < n; i++)
                    buf[i] = texelPaint(r0[t0[i]]);
                return buf;
            }
            default:
                for (int i = 0; i < n; i++)
                    buf[i] = texelPaint(r0[t0[i]]);
                return buf;
            }
        }
        const bool pm = (sh.imageFlags & TVR_IMAGE_PREMULTIPLIED) != 0;
        // Opaque texels that are the paint as they are mix in integers (a level off the float mix at most, which an
        // opaque pixel shows as it is); others through the general path's floats.
        const bool premultipliedTexels = sh.imageOpaque;
        for (int i = 0; i < n; i++, c++) {
            int t0 = cols.t0[c];
            if (t0 < 0) {
                buf[i] = 0;
                continue;
            }
            float ax = cols.w[c];
            if (flat && ax == 0.0f) {
                buf[i] = texelPaint(ir.r0[t0]);
                continue;
            }
            int t1 = cols.t1[c];
#ifdef __SSE2__
            if (premultipliedTexels) {
                buf[i] = mixTexelsInt(ir.r0[t0], ir.r0[t1], ir.r1[t0], ir.r1[t1], weightOf(ax), weightOf(ir.ay));
                continue;
            }
            __m128 mix = mixTexels(texelFloats(ir.r0[t0], pm), texelFloats(ir.r0[t1], pm), texelFloats(ir.r1[t0], pm),
                                   texelFloats(ir.r1[t1], pm), ax, ir.ay);
            buf[i] = packFloats(_mm_mul_ps(mix, _mm_loadu_ps(sh.inner)));
#else
            float c4[4][4];
            const uint32_t texels[4] = {ir.r0[t0], ir.r0[t1], ir.r1[t0], ir.r1[t1]};
            for (int k = 0; k < 4; k++) {
                unsigned char b[4];
                memcpy(b, &texels[k], 4);
                float a = b[3] / 255.0f;
                for (int ch = 0; ch < 3; ch++)
                    c4[k][ch] = pm ? b[ch] / 255.0f : b[ch] / 255.0f * a;
                c4[k][3] = a;
            }
            float out[4];
            for (int ch = 0; ch < 4; ch++) {
                float top = c4[0][ch] + (c4[1][ch] - c4[0][ch]) * ax;
                float bot = c4[2][ch] + (c4[3][ch] - c4[2][ch]) * ax;
                out[ch] = (top + (bot - top) * ir.ay) * sh.inner[ch];
            }
            buf[i] = packColor(out);
#endif
        }
        return buf;
    }

    // Source-over of n premultiplied pixels over a row; opaque ones are written as they are.
    static void overSpan(unsigned char* p, const uint32_t* src, int n, bool opaque) {
        if (opaque) {
            memcpy(p, src, 4 * (size_t)n);
            return;
        }
        int i = 0;
#ifdef __SSE2__
        // Groups of opaque pixels are written, of clear ones (zero, being premultiplied) left.
        const __m128i alpha = _mm_set1_epi32((int)0xff000000u), zero = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            __m128i a = _mm_and_si128(sv, alpha);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xffff)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), sv);
            else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) != 0xffff)
                overPixels4(p + 4 * i, sv);
        }
#endif
        for (; i < n; i++)
            overPixel(p + 4 * i, src[i]);
    }

    // Full coverage of an image paint without rotation over pixels [x0, x1) of a row, no scissor: runs of texels
    // that are the paint as they are go straight from the image, the rest a chunk at a time.
    void imageRun(unsigned char* row, int x0, int x1, float vy) const {
        ImageRow ir{};
        if (!imageRowAt(vy, &ir))
            return;
        const ImageColumns& cols = *sh.columns;
        const bool flat = ir.ay == 0.0f, raw = sh.texelMode == kTexelRaw;
        if (rowPaint != nullptr && sh.rowsRepeat && !(flat && raw && cols.run[x0 - sh.colX0] >= x1 - sh.colX0)) {
            // The row's paint, kept for the next rows when they sample the same texel rows over the same pixels.
            if (ir.r0 != rowR0 || ir.r1 != rowR1 || ir.ay != rowAy || x0 != rowX0 || x1 != rowX1) {
                uint32_t all = 0xffffffffu; // the bits every pixel has: alpha 255 when all are opaque
                for (int x = x0; x < x1; x += kImageChunk) {
                    int n = x1 - x < kImageChunk ? x1 - x : kImageChunk;
                    uint32_t* dst = rowPaint + (x - x0);
                    const uint32_t* src = imageChunk(ir, x, n, dst);
                    if (src != dst)
                        memcpy(dst, src, 4 * (size_t)n);
                    for (int i = 0; i < n; i++)
                        all &= dst[i];
                }
                bool opaque = all >= 0xff000000u;
                rowR0 = ir.r0;
                rowR1 = ir.r1;
                rowAy = ir.ay;
                rowX0 = x0;
                rowX1 = x1;
                rowOpaque = opaque;
            }
            overSpan(row + 4 * x0, rowPaint, x1 - x0, rowOpaque);
            return;
        }
        alignas(16) uint32_t buf[kImageChunk];
        for (int x = x0; x < x1;) {
            int c = x - sh.colX0;
            if (flat && raw && cols.run[c] - c >= 16) {
                int n = cols.run[c] - c < x1 - x ? cols.run[c] - c : x1 - x;
                overSpan(row + 4 * x, ir.r0 + cols.t0[c], n, sh.imageOpaque);
                x += n;
                continue;
            }
            if (flat && raw && cols.single && sh.imageOpaque) {
                // Opaque texels, one a pixel: gathered straight into the row.
                const int32_t* t0 = cols.t0.data() + c;
                unsigned char* p = row + 4 * x;
                for (int i = 0; i < x1 - x; i++)
                    memcpy(p + 4 * i, ir.r0 + t0[i], 4);
                return;
            }
            int n = x1 - x < kImageChunk ? x1 - x : kImageChunk;
            const uint32_t* src = imageChunk(ir, x, n, buf);
            // Columns without paint (t0 < 0) leave their pixels: written whole only when every one is opaque.
            uint32_t all = 0xffffffffu;
            for (int i = 0; i < n; i++)
                all &= src[i];
            overSpan(row + 4 * x, src, n, all >= 0xff000000u);
            x += n;
        }
    }

    // Source-over of pixels [x0, x1) of a row with coverage cov(x, n), which gives the n (≤ 4) coverage
    // bytes from x on (first pixel lowest); the scissor ramp scales them. An image paint without rotation is
    // taken a chunk of the row at a time from its column texels.
    template <typename Cov> void blendSpan(unsigned char* row, int x0, int x1, float vy, float inv, Cov&& cov) const {
        ImageRow ir{};
        const bool imageRows = sh.columns != nullptr && x0 >= sh.colX0 && x1 <= sh.colX1;
        bool zeroRow = imageRows && !imageRowAt(vy, &ir);
#ifdef __SSE2__
        // Other image paints (turned) are sampled a chunk at a time.
        const bool imageSpans = !imageRows && sh.fastSampler;
#else
        const bool imageSpans = false;
#endif
        alignas(16) uint32_t buf[kImageChunk];
        const uint32_t* chunk = nullptr;
        int chunkX = x0, chunkEnd = x0;
        for (int x = x0; x < x1; x += 4) {
            int n = x1 - x < 4 ? x1 - x : 4;
            uint32_t cov4 = cov(x, n);
            if (cov4 == 0 || zeroRow)
                continue;
            if (sh.hasScissor) {
                uint32_t scaledCov = 0;
                for (int k = 0; k < n; k++) {
                    uint32_t c8 = (cov4 >> (8 * k)) & 0xff;
                    if (c8 != 0)
                        scaledCov |= (uint32_t)(c8 * scissorFactor(sh, (x + k + 0.5f) * inv, vy) + 0.5f) << (8 * k);
                }
                cov4 = scaledCov;
                if (cov4 == 0)
                    continue;
            }
            uint32_t own[4];
            const uint32_t* src = own;
            if (imageRows) {
                if (x >= chunkEnd) {
                    int m = x1 - x < kImageChunk ? x1 - x : kImageChunk;
                    chunk = imageChunk(ir, x, m, buf);
                    chunkX = x;
                    chunkEnd = x + m;
                }
                src = chunk + (x - chunkX);
            } else if (imageSpans) {
#ifdef __SSE2__
                if (x >= chunkEnd) {
                    int m = x1 - x < kImageChunk ? x1 - x : kImageChunk;
                    chunk = imageSpan(x, m, vy, inv, buf);
                    chunkX = x;
                    chunkEnd = x + m;
                }
                src = chunk + (x - chunkX);
#endif
            } else {
                paint4(x, vy, inv, own);
            }
            unsigned char* p = row + 4 * x;
#ifdef __SSE2__
            if (n == 4) {
                __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                if (cov4 != 0xffffffffu)
                    overPixels4Cov(p, sv, cov4);
                else if ((src[0] & src[1] & src[2] & src[3]) >= 0xff000000u)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), sv); // opaque paint covers what is there
                else
                    overPixels4(p, sv);
                continue;
            }
#endif
            for (int k = 0; k < n; k++) {
                uint32_t c8 = (cov4 >> (8 * k)) & 0xff;
                if (c8 != 0)
                    overPixel(p + 4 * k, c8 == 255 ? src[k] : scalePixel(src[k], c8));
            }
        }
    }

    // Coverage bytes of n (≤ 4) floats, which are cleared.
    static uint32_t takeCoverage(float* c, int n) {
#ifdef __SSE2__
        if (n == 4) {
            uint32_t cov4 = coverageBytes4(c);
            if (cov4 != 0)
                _mm_storeu_ps(c, _mm_setzero_ps());
            return cov4;
        }
#endif
        uint32_t cov4 = 0;
        for (int k = 0; k < n; k++) {
            cov4 |= (uint32_t)(clamp01(c[k]) * 255.0f + 0.5f) << (8 * k);
            c[k] = 0.0f;
        }
        return cov4;
    }

    // Solid source-over of the float coverage of pixels [x0, x1), which is cleared.
    // `cov` holds the coverage of pixel x0 onwards; the row has `width` pixels.
    void coverSolid(unsigned char* row, float* cov, int x0, int x1, int width) const {
        int x = x0;
#ifdef __SSE2__
        __m128i sv = _mm_set1_epi32((int)packed);
        for (; x + 4 <= x1; x += 4) {
            uint32_t cov4 = coverageBytes4(cov + (x - x0));
            if (cov4 == 0)
                continue;
            _mm_storeu_ps(cov + (x - x0), _mm_setzero_ps());
            overPixels4Cov(row + 4 * x, sv, cov4);
        }
        if (x < x1 && x + 4 <= width) {
            // The last one to three pixels as a group whose other pixels have zero coverage, which leaves them.
            uint32_t cov4 = takeCoverage(cov + (x - x0), x1 - x);
            if (cov4 != 0)
                overPixels4Cov(row + 4 * x, sv, cov4);
            return;
        }
#endif
        for (; x < x1; x++) {
            float c = cov[x - x0];
            if (c <= 0.0f)
                continue;
            cov[x - x0] = 0.0f;
            apply(row + 4 * x, c, 0.0f, 0.0f);
        }
    }

    // Full coverage over pixels [x0, x1) of a row.
    inline void applyRun(unsigned char* row, int x0, int x1, float vy, float inv, int width) const {
        if (fastSolid && solid[3] == 255) {
            if (x1 > x0)
                fillPixels(row + 4 * (size_t)x0, (size_t)(x1 - x0), packed);
            return;
        }
        if (fastSolid) {
            int x = x0;
#ifdef __SSE2__
            int n4 = (x1 - x0) & ~3;
            overRun(row + 4 * x0, n4, packed);
            x += n4;
            if (x < x1 && x + 4 <= width) {
                // The last pixels as a group whose other pixels have zero coverage, which leaves them.
                overPixels4Cov(row + 4 * x, _mm_set1_epi32((int)packed), (1u << (8 * (x1 - x))) - 1u);
                return;
            }
#endif
            for (; x < x1; x++)
                overPixel(row + 4 * x, packed);
            return;
        }
        if (spans) {
            if (sh.columns != nullptr && !sh.hasScissor && x0 >= sh.colX0 && x1 <= sh.colX1) {
                imageRun(row, x0, x1, vy);
                return;
            }
#ifdef __SSE2__
            if (sh.fastSampler && sh.columns == nullptr && !sh.hasScissor) {
                // A turned image: its paint a chunk at a time, blended whole.
                alignas(16) uint32_t buf[kImageChunk];
                for (int x = x0; x < x1; x += kImageChunk) {
                    int n = x1 - x < kImageChunk ? x1 - x : kImageChunk;
                    overSpan(row + 4 * x, imageSpan(x, n, vy, inv, buf), n, false);
                }
                return;
            }
#endif
            blendSpan(row, x0, x1, vy, inv, [](int, int n) { return n == 4 ? 0xffffffffu : (1u << (8 * n)) - 1u; });
            return;
        }
        for (int x = x0; x < x1; x++)
            apply(row + 4 * x, 1.0f, (x + 0.5f) * inv, vy);
    }

    inline void apply(unsigned char* p, float c, float vx, float vy) const {
        if (fastSolid) {
            int c8 = (int)(c * 255.0f + 0.5f);
            if (c8 <= 0)
                return;
            if (c8 >= 255) {
                overPixel(p, packed);
                return;
            }
            overPixel(p, scaledOne((uint32_t)c8));
            return;
        }
        if (sh.hasScissor) {
            c *= scissorFactor(sh, vx, vy);
            if (c <= 0.0f)
                return;
        }
        float col[4];
        paintColor(sh, vx, vy, col);
        for (int i = 0; i < 4; i++)
            col[i] *= c;
        blendPixel(p, col, op, sourceOver);
    }
};

// Shades every covered pixel of the gathered spans once and clears the coverage.
void shadeSpans(MTVRcontext* dev, const Surface& surf, const Shader& sh, const Call& call) {
    PixelShader ps(sh, call.op);
    float inv = 1.0f / sh.ratio;
    for (int y = dev->spanY0; y <= dev->spanY1; y++) {
        RowSpans& spans = dev->rows[y];
        unsigned char* row = surf.px + (size_t)y * surf.stride;
        float vy = (y + 0.5f) * inv;
        for (int k = 0; k < spans.n; k++) {
            int x0 = spans.x0[k];
            float* cov = covAt(dev, y, x0); // coverage of pixel x0 onwards
            if (ps.fastSolid) {
                ps.coverSolid(row, cov, x0, spans.x1[k] + 1, surf.width);
                continue;
            }
            if (ps.spans) {
                ps.blendSpan(row, x0, spans.x1[k] + 1, vy, inv,
                             [cov, x0](int x, int n) { return PixelShader::takeCoverage(cov + (x - x0), n); });
                continue;
            }
            for (int x = x0; x <= spans.x1[k]; x++) {
                float c = cov[x - x0];
                if (c <= 0.0f)
                    continue;
                cov[x - x0] = 0.0f;
                ps.apply(row + 4 * x, c, (x + 0.5f) * inv, vy);
            }
        }
        spans.n = 0;
    }
    dev->spanY0 = 0;
    dev->spanY1 = -1;
}

inline float aaMask(float u, float v, float strokeMult) {
    float m = (1.0f - fabsf(u * 2.0f - 1.0f)) * strokeMult;
    m = m > 1.0f ? 1.0f : (m < 0.0f ? 0.0f : m);
    return m * (v < 1.0f ? (v < 0.0f ? 0.0f : v) : 1.0f);
}

// cov[k] = max(cov[k], aaMask(u + (k0 + k)·du, v + (k0 + k)·dv, mult)) for k < n, four at a time: the groups may
// run up to three entries past n, which they leave as they are (kCoverageSlack keeps them inside the scratch).
inline void coverAaRow(float* cov, int n, float u, float v, float du, float dv, float mult, int k0) {
#ifdef __SSE2__
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), vm = _mm_set1_ps(mult);
    const __m128 vdu = _mm_set1_ps(du), vdv = _mm_set1_ps(dv), vu = _mm_set1_ps(u), vv = _mm_set1_ps(v);
    __m128 k = _mm_add_ps(_mm_setr_ps(0, 1, 2, 3), _mm_set1_ps((float)k0)); // whole numbers: exact
    for (int i = 0; i < n; i += 4, k = _mm_add_ps(k, _mm_set1_ps(4.0f))) {
        // The scalar expressions lane by lane, NaN included: u + k·du, then (1 − |2u − 1|)·mult clamped, times v
        // clamped.
        __m128 uu = _mm_add_ps(vu, _mm_mul_ps(k, vdu)), w = _mm_add_ps(vv, _mm_mul_ps(k, vdv));
        __m128 m = _mm_mul_ps(_mm_sub_ps(one, _mm_and_ps(_mm_sub_ps(_mm_mul_ps(uu, two), one), absMask)), vm);
        __m128 gt1 = _mm_cmpgt_ps(m, one), lt0 = _mm_cmplt_ps(m, zero);
        m = _mm_or_ps(_mm_and_ps(gt1, one), _mm_andnot_ps(gt1, _mm_andnot_ps(lt0, m)));
        __m128 wlt1 = _mm_cmplt_ps(w, one), wlt0 = _mm_cmplt_ps(w, zero);
        w = _mm_or_ps(_mm_and_ps(wlt1, _mm_andnot_ps(wlt0, w)), _mm_andnot_ps(wlt1, one));
        m = _mm_mul_ps(m, w);
        __m128 c = _mm_loadu_ps(cov + i);
        __m128 take = _mm_cmpgt_ps(m, c);
        if (n - i < 4) {
            const int left = n - i;
            take =
                _mm_and_ps(take, _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(left))));
        }
        _mm_storeu_ps(cov + i, _mm_or_ps(_mm_and_ps(take, m), _mm_andnot_ps(take, c)));
    }
#else
    for (int k = 0; k < n; k++) {
        float m = aaMask(u + (k0 + k) * du, v + (k0 + k) * dv, mult);
        cov[k] = m > cov[k] ? m : cov[k];
    }
#endif
}

// The clip is the call's and cut its part drawn (clip cut to the damaged columns); the window covers cut.
void coverStrip(MTVRcontext* dev, const TVRvertex* v, int n, float mult, const int clip[4], const int cut[4],
                bool onlyStencilZero) {
    float ratio = dev->ratio;
    for (int i = 0; i + 2 < n; i++) {
        DevVertex a = dv(v[i], ratio), b = dv(v[i + 1], ratio), c = dv(v[i + 2], ratio);
        rasterTriangle(
            a, b, c, clip[0], clip[1], clip[2], clip[3], true,
            [&](int y, int x0, int x1, float u, float vv, float du, float dvv, int skip) {
                float* cov = covAt(dev, y, x0);
                const short* st = stencilAt(dev, y, x0);
                int n = x1 - x0;
                if (onlyStencilZero) {
                    for (int k = 0; k < n; k++) {
                        float m = st[k] != 0 ? 0.0f : aaMask(u + (skip + k) * du, vv + (skip + k) * dvv, mult);
                        cov[k] = m > cov[k] ? m : cov[k];
                    }
                } else {
                    coverAaRow(cov, n, u, vv, du, dvv, mult, skip);
                }
                markSpan(dev, y, x0, x1 - 1);
            },
            cut[0], cut[2]);
    }
}

void stencilFan(MTVRcontext* dev, const TVRvertex* v, int n, const int clip[4], const int cut[4]) {
    float ratio = dev->ratio;
    DevVertex a = dv(v[0], ratio);
    for (int i = 1; i + 1 < n; i++) {
        DevVertex b = dv(v[i], ratio), c = dv(v[i + 1], ratio);
        double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        short delta = det > 0 ? 1 : -1;
        rasterTriangle(
            a, b, c, clip[0], clip[1], clip[2], clip[3], false,
            [&](int y, int x0, int x1, float, float, float, float, int) {
                short* st = stencilAt(dev, y, x0);
                for (int k = 0; k < x1 - x0; k++)
                    st[k] = (short)(st[k] + delta);
                markSpan(dev, y, x0, x1 - 1);
            },
            cut[0], cut[2]);
    }
}

// Bilinear sample of an alpha texture, clamped at its edges.
inline float sampleAlpha(const Texture* tex, float s, float t) {
    int w = tex->width, h = tex->height;
    float fx = s * w - 0.5f, fy = t * h - 0.5f;
    if (!(fx > -1e6f && fx < 1e6f && fy > -1e6f && fy < 1e6f))
        return 0.0f;
    int x0 = (int)floorf(fx), y0 = (int)floorf(fy);
    float ax = fx - x0, ay = fy - y0;
    int x1 = x0 + 1, y1 = y0 + 1;
    x0 = x0 < 0 ? 0 : (x0 >= w ? w - 1 : x0);
    x1 = x1 < 0 ? 0 : (x1 >= w ? w - 1 : x1);
    y0 = y0 < 0 ? 0 : (y0 >= h ? h - 1 : y0);
    y1 = y1 < 0 ? 0 : (y1 >= h ? h - 1 : y1);
    const unsigned char* d = tex->data.data();
    float c00 = d[(size_t)y0 * w + x0], c10 = d[(size_t)y0 * w + x1];
    float c01 = d[(size_t)y1 * w + x0], c11 = d[(size_t)y1 * w + x1];
    float top = c00 + (c10 - c00) * ax, bot = c01 + (c11 - c01) * ax;
    return (top + (bot - top) * ay) * (1.0f / 255.0f);
}

bool surfaceFor(MTVRcontext* dev, int target, Surface* s) {
    if (target == 0) {
        if (dev->layer != nullptr) {
            s->px = dev->layer->pixels;
            s->width = dev->layer->width;
            s->height = dev->layer->height;
            s->stride = dev->layer->stride;
        } else {
            s->px = dev->internal.data();
            s->width = dev->viewWidthPx;
            s->height = dev->viewHeightPx;
            s->stride = dev->viewWidthPx * 4;
        }
        return s->px != nullptr && s->width > 0 && s->height > 0;
    }
    Texture* tex = findTexture(dev, target);
    if (tex == nullptr || tex->type != TVR_TEXTURE_RGBA)
        return false;
    keepForPending(dev, target, false);
    tex->opaque = -1; // drawn into
    tex->generation++;
    texelsChanged(tex, 0, 0, tex->width, tex->height, false);
    s->px = tex->data.data();
    s->width = tex->width;
    s->height = tex->height;
    s->stride = tex->width * 4;
    return s->width > 0 && s->height > 0;
}

inline bool sameVertex(const TVRvertex& a, const TVRvertex& b) {
    return a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v;
}

// One glyph mask blended source-over with a solid premultiplied colour: the pixel under mask column x
// becomes color·c/255 + pixel·(255 − alpha·c/255)/255 with c its coverage byte, each product rounded (what
// scalePixel and overPixel give; for an opaque colour the sum is rounded once, see lerpPixel), whichever group
// of pixels it falls in. Columns [x0, x1] of each row, cut to the row's non-zero range, are
// blended; groups of pixels may run on up to column xlast, over zero coverage, which leaves pixels as they are.
struct MaskBlend {
    unsigned char* dst; // the pixel under column 0 of the first row
    size_t dstStride;
    const unsigned char* cov; // the first row's coverage
    size_t covStride;
    const int16_t* ranges; // first and last non-zero column of each row
    int rows;
    int x0, x1, xlast;
    uint32_t color;
};

// An opaque colour s over pixel d with coverage c: (s·c + d·(255 − c)) / 255 per channel, rounded once.
inline uint32_t lerpPixel(uint32_t d, uint32_t s, uint32_t c) {
    uint32_t ic = 255u - c;
    uint32_t rb = (s & 0x00ff00ffu) * c + (d & 0x00ff00ffu) * ic + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((s >> 8) & 0x00ff00ffu) * c + ((d >> 8) & 0x00ff00ffu) * ic + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// Pixels one by one. An opaque colour's alpha times c is c, so one rounding of the whole sum gives the
// blend (within 1 of rounding the two products apart).
inline void blendMaskTail(const MaskBlend& b, unsigned char* row, const unsigned char* cov, int x, int last) {
    bool opaque = (b.color >> 24) == 255;
    for (; x <= last; x++) {
        uint32_t c = cov[x];
        if (c == 0)
            continue;
        unsigned char* p = row + 4 * x;
        if (opaque) {
            uint32_t d;
            memcpy(&d, p, 4);
            d = lerpPixel(d, b.color, c);
            memcpy(p, &d, 4);
        } else {
            overPixel(p, c == 255 ? b.color : scalePixel(b.color, c));
        }
    }
}

#ifdef __SSE2__
// Four pixels: the colour (two pixels of 16-bit lanes in s16) times each coverage byte, then source-over.
inline void blendMask4(unsigned char* p, __m128i s16, uint32_t cov4) {
    __m128i zero = _mm_setzero_si128();
    __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)cov4), zero), zero);
    c = _mm_or_si128(c, _mm_slli_epi32(c, 16)); // each coverage in both halves of its pixel's word
    __m128i sl = scale16(s16, _mm_unpacklo_epi32(c, c)), sh = scale16(s16, _mm_unpackhi_epi32(c, c));
    __m128i k255 = _mm_set1_epi16(255);
    __m128i ial = _mm_sub_epi16(k255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xff), 0xff));
    __m128i iah = _mm_sub_epi16(k255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xff), 0xff));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i dl = scale16(_mm_unpacklo_epi8(d, zero), ial), dh = scale16(_mm_unpackhi_epi8(d, zero), iah);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(_mm_add_epi16(sl, dl), _mm_add_epi16(sh, dh)));
}

// Four pixels of an opaque colour (s16 as above): the sum rounded once, as lerpPixel.
inline void blendMask4Opaque(unsigned char* p, __m128i s16, uint32_t cov4) {
    __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
    __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)cov4), zero), zero);
    c = _mm_or_si128(c, _mm_slli_epi32(c, 16));
    __m128i cl = _mm_unpacklo_epi32(c, c), ch = _mm_unpackhi_epi32(c, c);
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i t =
        _mm_add_epi16(_mm_mullo_epi16(s16, cl), _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(k255, cl)));
    const __m128i k257 = _mm_set1_epi16(257);
    __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(t, k128), k257);
    t = _mm_add_epi16(_mm_mullo_epi16(s16, ch), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(k255, ch)));
    __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(t, k128), k257);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}

void blendMaskSse2(const MaskBlend& b) {
    __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)b.color), _mm_setzero_si128());
    __m128i sv = _mm_set1_epi32((int)b.color);
    bool opaque = (b.color >> 24) == 255;
    for (int r = 0; r < b.rows; r++) {
        int x = b.ranges[2 * r] > b.x0 ? b.ranges[2 * r] : b.x0;
        int last = b.ranges[2 * r + 1] < b.x1 ? b.ranges[2 * r + 1] : b.x1;
        unsigned char* row = b.dst + r * b.dstStride;
        const unsigned char* cov = b.cov + r * b.covStride;
        for (; x <= last && x + 3 <= b.xlast; x += 4) {
            uint32_t m4;
            memcpy(&m4, cov + x, 4);
            if (m4 == 0)
                continue;
            if (m4 == 0xffffffffu && opaque)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), sv);
            else if (opaque)
                blendMask4Opaque(row + 4 * x, s16, m4);
            else
                blendMask4(row + 4 * x, s16, m4);
        }
        blendMaskTail(b, row, cov, x, last);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MTVR_HAVE_AVX2 1
// The same results, eight pixels at a time.
__attribute__((target("avx2"))) void blendMaskAvx2(const MaskBlend& b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi16(255), k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
    const __m256i sv = _mm256_set1_epi32((int)b.color);
    const __m256i s16 = _mm256_unpacklo_epi8(sv, zero);
    const __m128i s16x = _mm_unpacklo_epi8(_mm_set1_epi32((int)b.color), _mm_setzero_si128());
    // Coverage bytes to the 16-bit lanes of their pixels, in the order the pixels are unpacked below: the low
    // unpack holds pixels 0, 1 | 4, 5, the high one 2, 3 | 6, 7.
    const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4,
                                              -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1);
    const __m256i spreadHi = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6,
                                              -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    bool opaque = (b.color >> 24) == 255;
    // The fields in locals: stores to the pixels could otherwise change them, as far as the compiler knows.
    const int rows = b.rows, bx0 = b.x0, bx1 = b.x1, xlast = b.xlast;
    const int16_t* ranges = b.ranges;
    unsigned char* dst = b.dst;
    const unsigned char* covRows = b.cov;
    const size_t dstStride = b.dstStride, covStride = b.covStride;
    for (int r = 0; r < rows; r++) {
        int x = ranges[2 * r] > bx0 ? ranges[2 * r] : bx0;
        int last = ranges[2 * r + 1] < bx1 ? ranges[2 * r + 1] : bx1;
        if (x > last)
            continue;
        unsigned char* row = dst + r * dstStride;
        const unsigned char* cov = covRows + r * covStride;
        for (; x <= last && x + 7 <= xlast; x += 8) {
            uint64_t m8;
            memcpy(&m8, cov + x, 8);
            __m256i* p = reinterpret_cast<__m256i*>(row + 4 * x);
            __m256i c = _mm256_set1_epi64x((long long)m8);
            __m256i cl = _mm256_shuffle_epi8(c, spreadLo), ch = _mm256_shuffle_epi8(c, spreadHi);
            __m256i d = _mm256_loadu_si256(p);
            if (opaque) {
                // The colour's alpha times c is c: one rounding of colour·c + pixel·(255 − c) gives the same.
                __m256i t =
                    _mm256_add_epi16(_mm256_mullo_epi16(s16, cl),
                                     _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(k255, cl)));
                __m256i lo = _mm256_mulhi_epu16(_mm256_add_epi16(t, k128), k257);
                t = _mm256_add_epi16(_mm256_mullo_epi16(s16, ch),
                                     _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(k255, ch)));
                __m256i hi = _mm256_mulhi_epu16(_mm256_add_epi16(t, k128), k257);
                _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
                continue;
            }
            // scale16 on 256 bits.
            __m256i sl = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s16, cl), k128), k257);
            __m256i sh = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s16, ch), k128), k257);
            __m256i ial = _mm256_sub_epi16(k255, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sl, 0xff), 0xff));
            __m256i iah = _mm256_sub_epi16(k255, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sh, 0xff), 0xff));
            __m256i dl = _mm256_mulhi_epu16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), ial), k128), k257);
            __m256i dh = _mm256_mulhi_epu16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), iah), k128), k257);
            _mm256_storeu_si256(p, _mm256_packus_epi16(_mm256_add_epi16(sl, dl), _mm256_add_epi16(sh, dh)));
        }
        for (; x <= last && x + 3 <= xlast; x += 4) {
            uint32_t m4;
            memcpy(&m4, cov + x, 4);
            if (m4 != 0 && opaque)
                blendMask4Opaque(row + 4 * x, s16x, m4);
            else if (m4 != 0)
                blendMask4(row + 4 * x, s16x, m4);
        }
        if (x <= last)
            blendMaskTail(b, row, cov, x, last);
    }
}
#endif
#endif

#ifndef __SSE2__
void blendMaskScalar(const MaskBlend& b) {
    for (int r = 0; r < b.rows; r++) {
        int x = b.ranges[2 * r] > b.x0 ? b.ranges[2 * r] : b.x0;
        int last = b.ranges[2 * r + 1] < b.x1 ? b.ranges[2 * r + 1] : b.x1;
        blendMaskTail(b, b.dst + r * b.dstStride, b.cov + r * b.covStride, x, last);
    }
}
#endif

using BlendMaskFn = void (*)(const MaskBlend&);

BlendMaskFn pickBlendMask() {
#ifdef MTVR_HAVE_AVX2
    if (__builtin_cpu_supports("avx2"))
        return blendMaskAvx2;
#endif
#ifdef __SSE2__
    return blendMaskSse2;
#else
    return blendMaskScalar;
#endif
}

BlendMaskFn blendMask = pickBlendMask();

} // namespace

int mtvrUseWideGlyphBlend(int on) {
#ifdef MTVR_HAVE_AVX2
    bool wasWide = blendMask == blendMaskAvx2;
#else
    bool wasWide = false;
#endif
#ifdef __SSE2__
    blendMask = on ? pickBlendMask() : blendMaskSse2;
#else
    blendMask = on ? pickBlendMask() : blendMaskScalar;
#endif
    return wasWide;
}

long mtvrGlyphMasksMade(TVRcontext* ctx) {
    MTVRcontext* dev = ctx != nullptr ? (MTVRcontext*)tvrInternalParams(ctx)->backendData : nullptr;
    DeviceScope hold(dev);
    return dev != nullptr ? (long)dev->glyphMasks.made : 0;
}

long mtvrAlignedRectsDrawn(TVRcontext* ctx) {
    MTVRcontext* dev = ctx != nullptr ? (MTVRcontext*)tvrInternalParams(ctx)->backendData : nullptr;
    DeviceScope hold(dev);
    return dev != nullptr ? dev->alignedRects : 0;
}

long mtvrOpenScissorFills(TVRcontext* ctx) {
    MTVRcontext* dev = ctx != nullptr ? (MTVRcontext*)tvrInternalParams(ctx)->backendData : nullptr;
    DeviceScope hold(dev);
    return dev != nullptr ? dev->openFills : 0;
}

long mtvrScreenCallsDrawn(TVRcontext* ctx) {
    MTVRcontext* dev = ctx != nullptr ? (MTVRcontext*)tvrInternalParams(ctx)->backendData : nullptr;
    DeviceScope hold(dev);
    return dev != nullptr ? dev->callsDrawn : 0;
}

namespace {

// Texels [*t0, *t1] of an image n texels wide that bilinear samples between coordinates a and b can read,
// with a texel to spare; all of them when a coordinate is not a plain number.
void texelSpan(float a, float b, int n, int* t0, int* t1) {
    float lo = a < b ? a : b, hi = a < b ? b : a;
    if (!(lo > -1e6f && hi < 1e6f)) {
        *t0 = 0;
        *t1 = n - 1;
        return;
    }
    lo = lo > -1.0f ? lo : -1.0f; // beyond the edges samples clamp to them
    hi = hi < 2.0f ? hi : 2.0f;
    int i0 = (int)floorf(lo * n - 0.5f) - 1, i1 = (int)floorf(hi * n - 0.5f) + 2;
    *t0 = i0 < 0 ? 0 : (i0 > n - 1 ? n - 1 : i0);
    *t1 = i1 < 0 ? 0 : (i1 > n - 1 ? n - 1 : i1);
}

// The coverage of a glyph quad at offset (fx, fy) within its first pixel, resampled from the atlas and
// stored in the cache; null when the cache cannot hold it.
__attribute__((noinline)) const GlyphMask* makeGlyphMask(MTVRcontext* dev, const Texture* tex, const GlyphMaskId& id,
                                                         size_t slot) {
    GlyphMaskCache& cache = dev->glyphMasks;
    const GlyphMaskKey key = keyOf(id);
    int w = (int)ceilf(key.fx + key.w) + 1, h = (int)ceilf(key.fy + key.h) + 1;
    int stride = (w + 15) & ~15;
    size_t bytes = (size_t)stride * h + 4 * (size_t)h;
    if (cache.masks.size() >= GlyphMaskCache::kMaxMasks || cache.arena.size() + bytes > GlyphMaskCache::kMaxArena) {
        cache.clear();
        cache.find(id, &slot);
    }
    size_t offset = (cache.arena.size() + 3) & ~(size_t)3; // ranges are 16-bit
    cache.arena.resize(offset + bytes, 0);
    unsigned char* cov = cache.arena.data() + offset;
    int16_t* ranges = reinterpret_cast<int16_t*>(cov + (size_t)stride * h);
    for (int y = 0; y < h; y++) {
        ranges[2 * y] = (int16_t)w;
        ranges[2 * y + 1] = -1;
    }
    GlyphMask m;
    m.id = id;
    m.offset = (uint32_t)offset;
    m.w = w;
    m.h = h;
    m.stride = stride;
    m.by0 = h;
    m.by1 = -1;
    texelSpan(key.s0, key.s1, tex->width, &m.tx0, &m.tx1);
    texelSpan(key.t0, key.t1, tex->height, &m.ty0, &m.ty1);
    m.live = true;
    DevVertex a{key.fx, key.fy, key.s0, key.t0}, b{key.fx + key.w, key.fy, key.s1, key.t0};
    DevVertex c{key.fx + key.w, key.fy + key.h, key.s1, key.t1}, d{key.fx, key.fy + key.h, key.s0, key.t1};
    auto span = [&](int y, int x0, int x1, float u, float vv, float du, float dvv, int) {
        unsigned char* row = cov + (size_t)y * stride;
        for (int x = x0; x < x1; x++, u += du, vv += dvv) {
            int c8 = (int)(sampleAlpha(tex, u, vv) * 255.0f + 0.5f);
            if (c8 <= 0)
                continue;
            row[x] = (unsigned char)(c8 > 255 ? 255 : c8);
            if (x < ranges[2 * y])
                ranges[2 * y] = (int16_t)x;
            if (x > ranges[2 * y + 1])
                ranges[2 * y + 1] = (int16_t)x;
            if (y < m.by0)
                m.by0 = y;
            if (y > m.by1)
                m.by1 = y;
        }
    };
    rasterTriangle(a, c, b, 0, 0, w, h, true, span);
    rasterTriangle(a, d, c, 0, 0, w, h, true, span);
    cache.masks.push_back(m);
    cache.insert(slot, (uint32_t)cache.masks.size() - 1);
    cache.made++;
    return &cache.masks.back();
}

// The glyph quad of six vertices (corners c0, c2, c1, c0, c3, c2 of an axis-aligned rectangle with matching
// atlas coordinates): its corners and atlas coordinates in k; false when they are not one. The vertices follow
// from the quad exactly (quadVertices).
inline bool glyphQuadOf(const TVRvertex* v, GlyphKey* k) {
    const TVRvertex &c0 = v[0], &c2 = v[1], &c1 = v[2], &c3 = v[4];
    if (!sameVertex(v[0], v[3]) || !sameVertex(v[1], v[5]))
        return false;
    if (c1.x != c2.x || c1.y != c0.y || c3.x != c0.x || c3.y != c2.y)
        return false;
    if (c1.u != c2.u || c1.v != c0.v || c3.u != c0.u || c3.v != c2.v)
        return false;
    k->x0 = c0.x;
    k->y0 = c0.y;
    k->x1 = c2.x;
    k->y1 = c2.y;
    k->id.w[1] = floatPair(c0.u, c0.v);
    k->id.w[2] = floatPair(c2.u, c2.v);
    return true;
}

void quadVertices(const GlyphKey& q, TVRvertex v[6]) {
    memset(v, 0, sizeof(TVRvertex) * 6);
    float s0 = lowFloat(q.id.w[1]), t0 = highFloat(q.id.w[1]), s1 = lowFloat(q.id.w[2]), t1 = highFloat(q.id.w[2]);
    const float c[6][4] = {{q.x0, q.y0, s0, t0}, {q.x1, q.y1, s1, t1}, {q.x1, q.y0, s1, t0},
                           {q.x0, q.y0, s0, t0}, {q.x0, q.y1, s0, t1}, {q.x1, q.y1, s1, t1}};
    for (int i = 0; i < 6; i++) {
        v[i].x = c[i][0];
        v[i].y = c[i][1];
        v[i].u = c[i][2];
        v[i].v = c[i][3];
    }
}

// The rest of the key of a quad of image `image` (corners and atlas coordinates in k) and its first device
// pixel; false when it is too large or not finite for a mask.
inline bool keyGlyphQuad(float ratio, int image, GlyphKey* k, PlacedQuad* p) {
    float X0 = k->x0 * ratio, Y0 = k->y0 * ratio, X1 = k->x1 * ratio, Y1 = k->y1 * ratio;
    if (!(X0 < X1 && Y0 < Y1) || X1 - X0 > 1024 || Y1 - Y0 > 1024 ||
        !(X0 > -1e6f && Y0 > -1e6f && X1 < 1e6f && Y1 < 1e6f))
        return false;
    // floor, inline: both lie within ±1e6.
    int ix = (int)X0, iy = (int)Y0;
    ix -= (float)ix > X0;
    iy -= (float)iy > Y0;
    k->id.w[0] = (uint32_t)image;
    k->id.w[3] = floatPair(X0 - ix, Y0 - iy);
    k->id.w[4] = floatPair(X1 - X0, Y1 - Y0);
    p->ix = ix;
    p->iy = iy;
    return true;
}

// The mask of a keyed quad, found or made.
inline uint32_t glyphMaskOf(MTVRcontext* dev, const Texture* tex, const GlyphMaskId& id) {
    size_t slot = 0;
    const GlyphMask* m = dev->glyphMasks.find(id, &slot);
    if (m == nullptr)
        m = makeGlyphMask(dev, tex, id, slot);
    return (uint32_t)(m - dev->glyphMasks.masks.data());
}

// Blends a glyph quad's mask with the paint.
void drawGlyphMask(MTVRcontext* dev, const Surface& surf, const PixelShader& ps, const PlacedQuad& q,
                   const int clip[4]) {
    const GlyphMask& m = dev->glyphMasks.masks[q.mask];
    if (m.by0 > m.by1)
        return;
    int ix = q.ix, iy = q.iy;
    const unsigned char* cov = dev->glyphMasks.arena.data() + m.offset;
    const int16_t* ranges = reinterpret_cast<const int16_t*>(cov + (size_t)m.stride * m.h);
    int y0 = iy + m.by0 > clip[1] ? m.by0 : clip[1] - iy;
    int y1 = iy + m.by1 < clip[3] - 1 ? m.by1 : clip[3] - 1 - iy;
    int x0 = ix > clip[0] ? 0 : clip[0] - ix;
    int x1 = ix + m.w - 1 < clip[2] - 1 ? m.w - 1 : clip[2] - 1 - ix;
    if (y0 > y1 || x0 > x1)
        return;
    if (ps.fastSolid) {
        // Groups of pixels may run on over zero coverage up to the row's padding, never past the clip.
        int clipLast = clip[2] - 1 - ix;
        MaskBlend b;
        b.dst = surf.px + (size_t)(iy + y0) * surf.stride + 4 * (ptrdiff_t)ix;
        b.dstStride = surf.stride;
        b.cov = cov + (size_t)y0 * m.stride;
        b.covStride = m.stride;
        b.ranges = ranges + 2 * y0;
        b.rows = y1 - y0 + 1;
        b.x0 = x0;
        b.x1 = x1;
        b.xlast = m.stride - 1 < clipLast ? m.stride - 1 : clipLast;
        b.color = ps.packed;
        blendMask(b);
        return;
    }
    float inv = 1.0f / dev->ratio;
    for (int y = y0; y <= y1; y++) {
        const unsigned char* mrow = cov + (size_t)y * m.stride;
        int rx0 = ranges[2 * y] > x0 ? ranges[2 * y] : x0;
        int rx1 = ranges[2 * y + 1] < x1 ? ranges[2 * y + 1] : x1;
        if (rx0 > rx1)
            continue;
        float vy = (iy + y + 0.5f) * inv;
        if (ps.spans) {
            ps.blendSpan(surf.px + (size_t)(iy + y) * surf.stride, ix + rx0, ix + rx1 + 1, vy, inv,
                         [mrow, ix](int x, int n) {
                             uint32_t cov4 = 0;
                             for (int i = 0; i < n; i++)
                                 cov4 |= (uint32_t)mrow[x - ix + i] << (8 * i);
                             return cov4;
                         });
            continue;
        }
        unsigned char* row = surf.px + (size_t)(iy + y) * surf.stride + 4 * (ptrdiff_t)ix;
        for (int x = rx0; x <= rx1; x++) {
            if (mrow[x] == 0)
                continue;
            ps.apply(row + 4 * x, mrow[x] * (1.0f / 255.0f), (ix + x + 0.5f) * inv, vy);
        }
    }
}

// Cuts the clip box to the device pixels around the paths' vertices (unchanged when one is not finite).
void narrowToPaths(const MTVRcontext* dev, const PathRec* paths, int npaths, int clip[4]) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    const TVRvertex* verts = dev->verts.data();
    for (int i = 0; i < npaths; i++) {
        for (int part = 0; part < 2; part++) {
            const TVRvertex* v = verts + (part == 0 ? paths[i].fillOffset : paths[i].strokeOffset);
            int n = part == 0 ? paths[i].fillCount : paths[i].strokeCount;
            for (int k = 0; k < n; k++) {
                x0 = v[k].x < x0 ? v[k].x : x0;
                x1 = v[k].x > x1 ? v[k].x : x1;
                y0 = v[k].y < y0 ? v[k].y : y0;
                y1 = v[k].y > y1 ? v[k].y : y1;
                if (!(v[k].x - v[k].x == 0.0f && v[k].y - v[k].y == 0.0f))
                    return; // NaN or infinite
            }
        }
    }
    float r = dev->ratio;
    float b[4] = {x0 * r - 2.0f, y0 * r - 2.0f, x1 * r + 2.0f, y1 * r + 2.0f};
    if (!(b[0] <= b[2] && b[1] <= b[3]))
        return;
    if (b[0] > (float)clip[0])
        clip[0] = b[0] < (float)clip[2] ? (int)b[0] : clip[2];
    if (b[1] > (float)clip[1])
        clip[1] = b[1] < (float)clip[3] ? (int)b[1] : clip[3];
    if (b[2] < (float)clip[2])
        clip[2] = b[2] > (float)clip[0] ? (int)b[2] + 1 : clip[0];
    if (b[3] < (float)clip[3])
        clip[3] = b[3] > (float)clip[1] ? (int)b[3] + 1 : clip[1];
}

// A convex fill that is an axis-aligned rectangle on whole device pixels, anti-aliased: four fill corners half a
// pixel inside its edges and a fringe strip a pixel wide around them (inner corners at u 0.5, outer ones a pixel
// out at u 1). Its fan and fringe give full coverage to exactly the pixels box[0..3] (x0, y0, x1, y1, ends
// exclusive) and none outside, so it is drawn as those rows.
bool alignedRect(const TVRvertex* verts, const PathRec& p, float ratio, int box[4]) {
    if (p.fillCount != 4 || p.strokeCount != 10)
        return false;
    const TVRvertex* f = verts + p.fillOffset;
    float x0 = f[0].x, x1 = f[0].x, y0 = f[0].y, y1 = f[0].y;
    for (int i = 1; i < 4; i++) {
        x0 = f[i].x < x0 ? f[i].x : x0;
        x1 = f[i].x > x1 ? f[i].x : x1;
        y0 = f[i].y < y0 ? f[i].y : y0;
        y1 = f[i].y > y1 ? f[i].y : y1;
    }
    if (!(x0 < x1 && y0 < y1))
        return false;
    // Each corner once, in order around the rectangle.
    for (int i = 0; i < 4; i++) {
        const TVRvertex& a = f[i];
        const TVRvertex& b = f[(i + 1) & 3];
        if ((a.x != x0 && a.x != x1) || (a.y != y0 && a.y != y1) || ((a.x != b.x) == (a.y != b.y)))
            return false;
    }
    // Edges on whole pixels (within a thousandth: the coverage bytes are the same).
    double e[4] = {x0 * (double)ratio - 0.5, y0 * (double)ratio - 0.5, x1 * (double)ratio + 0.5,
                   y1 * (double)ratio + 0.5};
    for (int i = 0; i < 4; i++) {
        double r = floor(e[i] + 0.5);
        if (!(fabs(e[i] - r) < 1e-3 && fabs(r) < 1e7))
            return false;
        box[i] = (int)r;
    }
    const TVRvertex* st = verts + p.strokeOffset;
    for (int i = 0; i < p.strokeCount; i++) {
        const TVRvertex& v = st[i];
        if (v.v != 1.0f)
            return false;
        if (v.u == 0.5f) {
            if ((v.x != x0 && v.x != x1) || (v.y != y0 && v.y != y1))
                return false;
            continue;
        }
        if (v.u != 1.0f)
            return false;
        double dx = v.x * (double)ratio, dy = v.y * (double)ratio;
        bool onX = fabs(dx - (box[0] - 0.5)) < 1e-3 || fabs(dx - (box[2] + 0.5)) < 1e-3;
        bool onY = fabs(dy - (box[1] - 0.5)) < 1e-3 || fabs(dy - (box[3] + 0.5)) < 1e-3;
        if (!onX || !onY)
            return false;
    }
    return true;
}

void drawCall(MTVRcontext* dev, const Call& call) {
    Surface surf;
    if (call.target == 0 && dev->screenStopped.load(std::memory_order_relaxed))
        return;
    if (!surfaceFor(dev, call.target, &surf)) {
        report(dev, "no target for a draw call", call.target);
        return;
    }
    ensureRows(dev, surf.height);
    Shader sh;
    setupShader(dev, &sh, call, call.type != kTriangles);
    int clip[4] = {0, 0, surf.width, surf.height};
    if (call.target == 0) {
        dev->callsDrawn++;
        clip[1] = std::max(clip[1], dev->bandY0);
        clip[3] = std::min(clip[3], dev->bandY1);
    }
    scissorClip(sh, call, &clip[0], &clip[1], &clip[2], &clip[3]);
    if (clip[0] >= clip[2] || clip[1] >= clip[3])
        return;
    const PathRec* paths = dev->paths.data() + call.pathOffset;
    const TVRvertex* verts = dev->verts.data();
    if (call.type != kTriangles) {
        // Paths touch only pixels within their vertices' box.
        narrowToPaths(dev, paths, call.pathCount, clip);
        if (clip[0] >= clip[2] || clip[1] >= clip[3])
            return;
    }
    // The pixels drawn: the clip, cut to the damaged columns of a screen call. Rows are rasterised from the clip's
    // edges, so that a pixel's bytes do not depend on the columns drawn.
    int cut[4] = {clip[0], clip[1], clip[2], clip[3]};
    if (call.target == 0) {
        cut[0] = std::max(cut[0], dev->bandX0);
        cut[2] = std::min(cut[2], dev->bandX1);
        if (cut[0] >= cut[2])
            return;
    }
    if (call.type != kTriangles) {
        setWindow(dev, cut);
        if (sh.image != nullptr && sh.image->type == TVR_TEXTURE_RGBA && sh.image->width > 0 && sh.image->height > 0 &&
            !(dev->flags & MTVR_GENERAL_IMAGES)) {
            setTexelMode(&sh);
            prepareImageColumns(dev, &sh, cut);
        }
    }

    switch (call.type) {
    case kConvexFill: {
        // The fan has full coverage and its pixels are its own (the fringe starts on its outline),
        // so it is blended straight away; the fringe gathers coverage first.
        PixelShader ps(sh, call.op);
        float ratio = dev->ratio, inv = 1.0f / ratio;
        if (sh.columns != nullptr) {
            if (dev->rowPaint.size() < (size_t)surf.width)
                dev->rowPaint.resize(surf.width);
            ps.rowPaint = dev->rowPaint.data();
        }
        // Where a scissor without rotation lets the paint through whole, full coverage takes the paths without
        // a scissor (the same bytes: the factor is exactly 1 there).
        Shader openSh = sh;
        openSh.hasScissor = false;
        PixelShader openPs(openSh, call.op);
        openPs.rowPaint = ps.rowPaint;
        int open[4] = {0, 0, 0, 0};
        const bool hasOpen = ps.sourceOver && !(dev->flags & MTVR_GENERAL_FILLS) && scissorOpenBox(sh, cut, open);
        dev->openFills += hasOpen;
        auto run = [&](int y, int x0, int x1) {
            unsigned char* row = surf.px + (size_t)y * surf.stride;
            float vy = (y + 0.5f) * inv;
            if (hasOpen && y >= open[1] && y < open[3]) {
                int a = std::max(x0, open[0]), b = std::min(x1, open[2]);
                if (a < b) {
                    if (x0 < a)
                        ps.applyRun(row, x0, a, vy, inv, surf.width);
                    openPs.applyRun(row, a, b, vy, inv, surf.width);
                    if (b < x1)
                        ps.applyRun(row, b, x1, vy, inv, surf.width);
                    return;
                }
            }
            ps.applyRun(row, x0, x1, vy, inv, surf.width);
        };
        int box[4];
        if (call.pathCount == 1 && ps.sourceOver && !(dev->flags & MTVR_GENERAL_FILLS) &&
            alignedRect(verts, paths[0], ratio, box)) {
            dev->alignedRects++;
            int x0 = std::max(box[0], cut[0]), x1 = std::min(box[2], cut[2]);
            int y0 = std::max(box[1], cut[1]), y1 = std::min(box[3], cut[3]);
            for (int y = y0; y < y1 && x0 < x1; y++)
                run(y, x0, x1);
            break;
        }
        for (int i = 0; i < call.pathCount; i++) {
            rasterConvex(verts + paths[i].fillOffset, paths[i].fillCount, ratio, clip, cut[0], cut[2],
                         [&](int y, int x0, int x1) { run(y, x0, x1); });
            if (paths[i].strokeCount >= 3)
                coverStrip(dev, verts + paths[i].strokeOffset, paths[i].strokeCount, 1.0f, clip, cut, false);
        }
        shadeSpans(dev, surf, sh, call);
        break;
    }
    case kFill: {
        for (int i = 0; i < call.pathCount; i++)
            if (paths[i].fillCount >= 3)
                stencilFan(dev, verts + paths[i].fillOffset, paths[i].fillCount, clip, cut);
        for (int i = 0; i < call.pathCount; i++)
            if (paths[i].strokeCount >= 3)
                coverStrip(dev, verts + paths[i].strokeOffset, paths[i].strokeCount, 1.0f, clip, cut, true);
        // Cover where the non-zero rule says inside, clearing the stencil.
        for (int y = dev->spanY0; y <= dev->spanY1; y++) {
            const RowSpans& spans = dev->rows[y];
            for (int k = 0; k < spans.n; k++) {
                float* cov = covAt(dev, y, spans.x0[k]);
                short* st = stencilAt(dev, y, spans.x0[k]);
                for (int i = 0; i <= spans.x1[k] - spans.x0[k]; i++) {
                    if (st[i] != 0) {
                        cov[i] = 1.0f;
                        st[i] = 0;
                    }
                }
            }
        }
        shadeSpans(dev, surf, sh, call);
        break;
    }
    case kStroke: {
        float fringe = call.fringe > 0 ? call.fringe : 1.0f;
        float mult = (call.strokeWidth * 0.5f + fringe * 0.5f) / fringe;
        bool once = (dev->flags & MTVR_STENCIL_STROKES) != 0;
        for (int i = 0; i < call.pathCount; i++) {
            const TVRvertex* v = verts + paths[i].strokeOffset;
            int n = paths[i].strokeCount;
            if (once) {
                coverStrip(dev, v, n, mult, clip, cut, false);
            } else {
                for (int k = 0; k + 2 < n; k++) {
                    coverStrip(dev, v + k, 3, mult, clip, cut, false);
                    shadeSpans(dev, surf, sh, call);
                }
            }
        }
        if (once)
            shadeSpans(dev, surf, sh, call);
        break;
    }
    case kTriangles: {
        // A backend-text paint (reserved 1) carries a font id, not an image: its triangles are solid.
        const Texture* tex = call.paint.reserved == 1 ? nullptr : findTexture(dev, call.paint.image);
        const TVRvertex* v = verts + call.vertOffset;
        int nverts = call.vertCount;
        float ratio = dev->ratio, inv = 1.0f / ratio;
        PixelShader ps(sh, call.op);
        // Glyph quads: each pixel belongs to one triangle of its quad, and blending a zero coverage changes
        // nothing, so source-over triangles are shaded straight away.
        // u and v step from the row's first pixel in the clip, as when the row is drawn whole.
        auto stepTo = [](int skip, float* u, float* vv, float du, float dvv) {
            for (int k = 0; k < skip; k++) {
                *u += du;
                *vv += dvv;
            }
        };
        auto drawSourceOver = [&](const TVRvertex* tv, int n) {
            for (int i = 0; i + 2 < n; i += 3) {
                rasterTriangle(
                    dv(tv[i], ratio), dv(tv[i + 1], ratio), dv(tv[i + 2], ratio), clip[0], clip[1], clip[2], clip[3],
                    tex != nullptr,
                    [&](int y, int x0, int x1, float u, float vv, float du, float dvv, int skip) {
                        unsigned char* row = surf.px + (size_t)y * surf.stride;
                        float vy = (y + 0.5f) * inv;
                        stepTo(skip, &u, &vv, du, dvv);
                        for (int x = x0; x < x1; x++, u += du, vv += dvv) {
                            float a = tex != nullptr ? sampleAlpha(tex, u, vv) : 1.0f;
                            if (a > 0.0f)
                                ps.apply(row + 4 * x, a, (x + 0.5f) * inv, vy);
                        }
                    },
                    cut[0], cut[2]);
            }
        };
        if (tex != nullptr && tex->type == TVR_TEXTURE_RGBA) {
            // Image triangles: texel × inner colour.
            for (int i = 0; i + 2 < nverts; i += 3) {
                rasterTriangle(
                    dv(v[i], ratio), dv(v[i + 1], ratio), dv(v[i + 2], ratio), clip[0], clip[1], clip[2], clip[3], true,
                    [&](int y, int x0, int x1, float u, float vv, float du, float dvv, int skip) {
                        unsigned char* row = surf.px + (size_t)y * surf.stride;
                        stepTo(skip, &u, &vv, du, dvv);
                        for (int x = x0; x < x1; x++, u += du, vv += dvv) {
                            float c[4];
                            sampleTexture(tex, tex->flags, u, vv, !(tex->flags & TVR_IMAGE_NEAREST), c);
                            float s = 1.0f;
                            if (sh.hasScissor)
                                s = scissorFactor(sh, (x + 0.5f) * inv, (y + 0.5f) * inv);
                            for (int k = 0; k < 4; k++)
                                c[k] *= sh.inner[k] * s;
                            blendPixel(row + 4 * x, c, call.op, ps.sourceOver);
                        }
                    },
                    cut[0], cut[2]);
            }
            break;
        }
        if (call.quadCount > 0) {
            // Recorded glyph quads (source-over only): from their masks, looked up again when masks were dropped
            // since; as triangles when the atlas is gone.
            bool masks = tex != nullptr && tex->type == TVR_TEXTURE_ALPHA;
            bool fresh = call.maskEpoch == dev->glyphMasks.epoch;
            for (int i = 0; i < call.quadCount; i++) {
                PlacedQuad& q = dev->quads[call.quadOffset + i];
                GlyphKey& k = dev->glyphKeys[call.quadOffset + i];
                if (!fresh && q.mask != kNoMask) {
                    q.mask = masks ? glyphMaskOf(dev, tex, k.id) : kNoMask;
                    k.mask = q.mask;
                }
                if (masks && q.mask != kNoMask) {
                    drawGlyphMask(dev, surf, ps, q, cut);
                    continue;
                }
                TVRvertex qv[6];
                quadVertices(k, qv);
                drawSourceOver(qv, 6);
            }
            if (nverts == 0)
                break;
        }
        if (ps.sourceOver) {
            drawSourceOver(v, nverts);
            break;
        }
        setWindow(dev, cut);
        for (int i = 0; i + 2 < nverts; i += 3) {
            rasterTriangle(
                dv(v[i], ratio), dv(v[i + 1], ratio), dv(v[i + 2], ratio), clip[0], clip[1], clip[2], clip[3],
                tex != nullptr,
                [&](int y, int x0, int x1, float u, float vv, float du, float dvv, int skip) {
                    float* cov = covAt(dev, y, x0);
                    stepTo(skip, &u, &vv, du, dvv);
                    for (int x = x0; x < x1; x++, u += du, vv += dvv) {
                        float a = tex != nullptr ? sampleAlpha(tex, u, vv) : 1.0f;
                        if (a > cov[x - x0])
                            cov[x - x0] = a;
                    }
                    markSpan(dev, y, x0, x1 - 1);
                },
                cut[0], cut[2]);
        }
        shadeSpans(dev, surf, sh, call);
        break;
    }
    }
}

// Fills n pixels with one value, sixteen bytes per store.
void fillPixels(unsigned char* p, size_t n, uint32_t v) {
    size_t i = 0;
#ifdef __SSE2__
    __m128i vv = _mm_set1_epi32((int)v);
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        _mm_storeu_si128(q, vv);
        _mm_storeu_si128(q + 1, vv);
        _mm_storeu_si128(q + 2, vv);
        _mm_storeu_si128(q + 3, vv);
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), vv);
#endif
    for (; i < n; i++)
        memcpy(p + 4 * i, &v, 4);
}

// Clears the pixels [x0, x1) × [y0, y1) of the screen target.
void clearSurface(MTVRcontext* dev, int x0, int y0, int x1, int y1) {
    Surface s;
    if (dev->screenStopped.load(std::memory_order_relaxed) || !surfaceFor(dev, 0, &s))
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s.width);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, s.height);
    const TVRcolor& c = dev->clearColor;
    unsigned char px[4] = {toByte(c.r * c.a), toByte(c.g * c.a), toByte(c.b * c.a), toByte(c.a)};
    uint32_t v;
    memcpy(&v, px, 4);
    // Plain stores: the C library's fill of a large frame may bypass the cache, which the drawing then reads.
    if (y0 >= y1 || x0 >= x1)
        return;
    // In bands of 64 rows, each after a look at the stop mark.
    const bool packed = x0 == 0 && x1 == s.width && s.stride == s.width * 4;
    for (int band = y0; band < y1; band += 64) {
        if (dev->screenStopped.load(std::memory_order_relaxed))
            return;
        const int end = std::min(y1, band + 64);
        if (packed) {
            fillPixels(s.px + (size_t)band * s.stride, (size_t)s.width * (end - band), v);
            continue;
        }
        for (int y = band; y < end; y++)
            fillPixels(s.px + (size_t)y * s.stride + 4 * (size_t)x0, (size_t)(x1 - x0), v);
    }
}

// The device pixels a screen call may touch (cut to the target and its scissor) and whether a vertex lies beyond
// the rasteriser's bound.
void markCall(const MTVRcontext* dev, const Call& c, int index, const Surface& s, CallMark* out) {
    out->call = index;
    out->far = false;
    Shader sh;
    sh.hasScissor = c.scissor.extent[0] >= 0.0f;
    sh.ratio = dev->ratio;
    int* b = out->box;
    b[0] = 0;
    b[1] = 0;
    b[2] = s.width;
    b[3] = s.height;
    scissorClip(sh, c, &b[0], &b[1], &b[2], &b[3]);
    const Texture* tex = c.paint.reserved == 1 ? nullptr : findTexture(const_cast<MTVRcontext*>(dev), c.paint.image);
    out->generation = tex != nullptr ? tex->generation : 0;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    bool finite = true;
#ifdef __SSE2__
    // The box of the finite points: x and y in the first two lanes; a point with a coordinate that is not finite
    // (x − x not zero) marks the call instead.
    __m128 boxLo = _mm_set1_ps(INFINITY), boxHi = _mm_set1_ps(-INFINITY), bad = _mm_setzero_ps();
    auto takePoint = [&](__m128 p) {
        __m128 z = _mm_sub_ps(p, p);
        bad = _mm_or_ps(bad, _mm_cmpneq_ps(z, _mm_setzero_ps()));
        boxLo = _mm_min_ps(boxLo, p);
        boxHi = _mm_max_ps(boxHi, p);
    };
    auto take = [&](const TVRvertex* v, int n) {
        static_assert(offsetof(TVRvertex, y) == offsetof(TVRvertex, x) + sizeof(float), "x then y");
        for (int k = 0; k < n; k++) // x and y, the other lanes zero
            takePoint(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v[k].x))));
    };
    auto takeCorners = [&](float ax, float ay, float bx, float by) {
        takePoint(_mm_setr_ps(ax, ay, 0.0f, 0.0f));
        takePoint(_mm_setr_ps(bx, by, 0.0f, 0.0f));
    };
#else
    auto takeXY = [&](float x, float y) {
        if (!(std::isfinite(x) && std::isfinite(y))) {
            finite = false;
            return;
        }
        x0 = dmin(x0, x);
        x1 = dmax(x1, x);
        y0 = dmin(y0, y);
        y1 = dmax(y1, y);
    };
    auto take = [&](const TVRvertex* v, int n) {
        for (int k = 0; k < n; k++)
            takeXY(v[k].x, v[k].y);
    };
    auto takeCorners = [&](float ax, float ay, float bx, float by) {
        takeXY(ax, ay);
        takeXY(bx, by);
    };
#endif
    const TVRvertex* verts = dev->verts.data();
    if (c.type == kTriangles) {
        take(verts + c.vertOffset, c.vertCount);
        for (int i = 0; i < c.quadCount; i++) {
            const GlyphKey& k = dev->glyphKeys[c.quadOffset + i];
            takeCorners(k.x0, k.y0, k.x1, k.y1); // the corners of quadVertices
            // A mask dropped since the quad was recorded is looked up again when drawn: the quad's box (with the
            // margin below) holds it.
            const PlacedQuad& q = dev->quads[c.quadOffset + i];
            if (q.mask != kNoMask && c.maskEpoch == dev->glyphMasks.epoch && q.mask < dev->glyphMasks.masks.size()) {
                const GlyphMask& m = dev->glyphMasks.masks[q.mask];
                double r = dev->ratio;
                x0 = dmin(x0, q.ix / r);
                y0 = dmin(y0, q.iy / r);
                x1 = dmax(x1, (q.ix + m.w) / r);
                y1 = dmax(y1, (q.iy + m.h) / r);
            }
        }
    } else {
        const PathRec* paths = dev->paths.data() + c.pathOffset;
        for (int i = 0; i < c.pathCount; i++) {
            take(verts + paths[i].fillOffset, paths[i].fillCount);
            take(verts + paths[i].strokeOffset, paths[i].strokeCount);
        }
    }
#ifdef __SSE2__
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, boxLo);
    _mm_store_ps(h, boxHi);
    if ((_mm_movemask_ps(bad) & 3) != 0) {
        finite = false;
    } else if (l[0] <= h[0]) {
        x0 = dmin(x0, l[0]);
        y0 = dmin(y0, l[1]);
        x1 = dmax(x1, h[0]);
        y1 = dmax(y1, h[1]);
    }
#endif
    if (!finite || !(x0 <= x1 && y0 <= y1)) {
        if (!(x0 <= x1 && y0 <= y1) && finite)
            b[2] = b[0]; // no vertex: nothing drawn
        return;
    }
    double r = dev->ratio;
    double d[4] = {x0 * r - 2.0, y0 * r - 2.0, x1 * r + 2.0, y1 * r + 2.0};
    DevVertex lo{d[0], d[1], 0, 0}, hi{d[2], d[3], 0, 0};
    out->far = !(inRasterBound(lo) && inRasterBound(hi));
    if (d[0] > b[0])
        b[0] = d[0] < b[2] ? (int)floor(d[0]) : b[2];
    if (d[1] > b[1])
        b[1] = d[1] < b[3] ? (int)floor(d[1]) : b[3];
    if (d[2] < b[2])
        b[2] = d[2] > b[0] ? (int)ceil(d[2]) : b[0];
    if (d[3] < b[3])
        b[3] = d[3] > b[1] ? (int)ceil(d[3]) : b[1];
}

// Whether two screen calls draw the same pixels: the same call, vertices and quads (the masks of one epoch), and
// the same texels.
bool sameCall(const MTVRcontext* dev, const CallMark& am, const CallMark& bm) {
    const Call& a = dev->calls[am.call];
    const Call& b = dev->lastCalls[bm.call];
    if (a.type != b.type || a.target != b.target || memcmp(&a.paint, &b.paint, sizeof(a.paint)) != 0 ||
        memcmp(&a.op, &b.op, sizeof(a.op)) != 0 || memcmp(&a.scissor, &b.scissor, sizeof(a.scissor)) != 0 ||
        memcmp(&a.fringe, &b.fringe, sizeof(float)) != 0 ||
        memcmp(&a.strokeWidth, &b.strokeWidth, sizeof(float)) != 0 || a.pathCount != b.pathCount ||
        a.vertCount != b.vertCount || a.quadCount != b.quadCount || am.generation != bm.generation)
        return false;
    auto sameVerts = [](const TVRvertex* p, const TVRvertex* q, int n) {
        return n == 0 || memcmp(p, q, sizeof(TVRvertex) * (size_t)n) == 0;
    };
    if (!sameVerts(dev->verts.data() + a.vertOffset, dev->lastVerts.data() + b.vertOffset, a.vertCount))
        return false;
    for (int i = 0; i < a.pathCount; i++) {
        const PathRec& p = dev->paths[a.pathOffset + i];
        const PathRec& q = dev->lastPaths[b.pathOffset + i];
        if (p.fillCount != q.fillCount || p.strokeCount != q.strokeCount ||
            !sameVerts(dev->verts.data() + p.fillOffset, dev->lastVerts.data() + q.fillOffset, p.fillCount) ||
            !sameVerts(dev->verts.data() + p.strokeOffset, dev->lastVerts.data() + q.strokeOffset, p.strokeCount))
            return false;
    }
    if (a.quadCount > 0) {
        uint32_t epoch = dev->glyphMasks.epoch;
        if (a.maskEpoch != epoch || b.maskEpoch != epoch || dev->lastMaskEpoch != epoch)
            return false;
        for (int i = 0; i < a.quadCount; i++) {
            const PlacedQuad& p = dev->quads[a.quadOffset + i];
            const PlacedQuad& q = dev->lastQuads[b.quadOffset + i];
            if (p.mask == kNoMask || p.mask != q.mask || p.ix != q.ix || p.iy != q.iy)
                return false;
        }
    }
    return true;
}

inline void addBox(int d[4], const int b[4]) {
    if (b[0] >= b[2] || b[1] >= b[3])
        return;
    if (d[0] >= d[2] || d[1] >= d[3]) {
        memcpy(d, b, sizeof(int) * 4);
        return;
    }
    d[0] = std::min(d[0], b[0]);
    d[1] = std::min(d[1], b[1]);
    d[2] = std::max(d[2], b[2]);
    d[3] = std::max(d[3], b[3]);
}

// Boxes (x0, y0, x1, y1) kept as at most max rectangles that do not overlap: overlapping ones are joined, and past
// max the two whose join adds the least area.
void addToBoxes(int (*boxes)[4], int* n, int max, const int b[4]) {
    if (b[0] >= b[2] || b[1] >= b[3])
        return;
    memcpy(boxes[*n], b, sizeof(int) * 4);
    ++*n;
    auto area = [](const int* r) { return (long)(r[2] - r[0]) * (r[3] - r[1]); };
    auto join = [](int* a, const int* c) {
        a[0] = std::min(a[0], c[0]);
        a[1] = std::min(a[1], c[1]);
        a[2] = std::max(a[2], c[2]);
        a[3] = std::max(a[3], c[3]);
    };
    for (;;) {
        bool joined = false;
        for (int i = 0; i < *n && !joined; i++)
            for (int j = i + 1; j < *n && !joined; j++) {
                const int* a = boxes[i];
                const int* c = boxes[j];
                if (a[0] < c[2] && c[0] < a[2] && a[1] < c[3] && c[1] < a[3]) {
                    join(boxes[i], c);
                    std::copy_n(boxes[*n - 1], 4, boxes[j]);
                    --*n;
                    joined = true;
                }
            }
        if (joined)
            continue;
        if (*n <= max)
            return;
        int bi = 0, bj = 1;
        long best = -1;
        for (int i = 0; i < *n; i++)
            for (int j = i + 1; j < *n; j++) {
                int u[4];
                memcpy(u, boxes[i], sizeof u);
                join(u, boxes[j]);
                const long grow = area(u) - area(boxes[i]) - area(boxes[j]);
                if (best < 0 || grow < best) {
                    best = grow;
                    bi = i;
                    bj = j;
                }
            }
        join(boxes[bi], boxes[bj]);
        std::copy_n(boxes[*n - 1], 4, boxes[bj]);
        --*n;
    }
}

// The pixels of the screen that this frame's calls may change since the last frame (x0, y0, x1, y1): the boxes of
// the calls that differ at their place, or, when calls came or went, of all calls between the common head and
// tail; the whole target when the last frame is unknown or its target, clear or ratio changed.
void findDamage(MTVRcontext* dev, const Surface& s, int d[4]) {
    // d and the rectangles of dev->damageRects, built together.
    const int kMax = MTVRcontext::kDamageRects;
    int boxes[kMax + 1][4];
    int nboxes = 0;
    auto add = [&](const int b[4]) {
        addBox(d, b);
        addToBoxes(boxes, &nboxes, kMax, b);
    };
    struct Store {
        MTVRcontext* dev;
        int (*boxes)[4];
        const int* n;
        ~Store() {
            dev->damageRectCount = *n;
            memcpy(dev->damageRects, boxes, sizeof(int) * 4 * (size_t)*n);
        }
    } store{dev, boxes, &nboxes};
    dev->marks.clear();
    bool whole = !dev->lastKnown || dev->drawWhole || s.px != dev->lastPx || s.width != dev->lastWidth ||
                 s.height != dev->lastHeight || s.stride != dev->lastStride || dev->ratio != dev->lastRatio ||
                 memcmp(&dev->clearColor, &dev->lastClear, sizeof(TVRcolor)) != 0;
    for (size_t i = 0; i < dev->calls.size(); i++) {
        if (dev->calls[i].target != 0)
            continue;
        CallMark m;
        markCall(dev, dev->calls[i], (int)i, s, &m);
        whole = whole || m.far;
        dev->marks.push_back(m);
    }
    d[0] = d[1] = d[2] = d[3] = 0;
    if (whole) {
        d[2] = s.width;
        d[3] = s.height;
        addToBoxes(boxes, &nboxes, kMax, d);
        return;
    }
    const std::vector<CallMark>& cur = dev->marks;
    const std::vector<CallMark>& last = dev->lastMarks;
    size_t n = cur.size(), m = last.size();
    if (n == m) {
        for (size_t i = 0; i < n; i++) {
            if (sameCall(dev, cur[i], last[i]))
                continue;
            add(cur[i].box);
            add(last[i].box);
        }
        return;
    }
    size_t head = 0, tail = 0;
    while (head < n && head < m && sameCall(dev, cur[head], last[head]))
        head++;
    while (tail < n - head && tail < m - head && sameCall(dev, cur[n - 1 - tail], last[m - 1 - tail]))
        tail++;
    for (size_t i = head; i < n - tail; i++)
        add(cur[i].box);
    for (size_t i = head; i < m - tail; i++)
        add(last[i].box);
}

// The device pixels (x0, y0, x1, y1) that a screen call sets to one opaque colour whatever lies below: an opaque
// solid source-over rectangle on whole pixels, where its scissor lets it through whole. Every path of drawCall
// writes the colour there (the rows, the open scissor's rows and the scissor's ramp at a factor of 1).
bool opaqueBox(MTVRcontext* dev, const Call& c, const Surface& s, int box[4]) {
    if (c.target != 0 || c.type != kConvexFill || c.pathCount != 1 || c.paint.image != 0 ||
        (dev->flags & MTVR_GENERAL_FILLS))
        return false;
    if (!alignedRect(dev->verts.data(), dev->paths[c.pathOffset], dev->ratio, box))
        return false;
    Shader sh;
    setupShader(dev, &sh, c, false);
    PixelShader ps(sh, c.op);
    if (!(ps.sourceOver && sh.solid && ps.solid[3] == 255))
        return false;
    box[0] = std::max(box[0], 0);
    box[1] = std::max(box[1], 0);
    box[2] = std::min(box[2], s.width);
    box[3] = std::min(box[3], s.height);
    if (box[0] >= box[2] || box[1] >= box[3])
        return false;
    int open[4];
    if (sh.hasScissor) {
        if (!scissorOpenBox(sh, box, open))
            return false;
        memcpy(box, open, sizeof open);
    }
    return true;
}

// Marks the screen calls whose boxes lie within the largest opaque rectangle of a later call (cut to the pixels
// drawn, d) and gives that rectangle in cover (empty when none): what they draw there is covered, and so is the
// clear.
void findHidden(MTVRcontext* dev, const Surface& s, const int d[4], int cover[4]) {
    dev->hidden.assign(dev->calls.size(), 0);
    cover[0] = cover[1] = cover[2] = cover[3] = 0;
    long coverArea = 0;
    size_t k = dev->marks.size();
    for (size_t i = dev->calls.size(); i-- > 0;) {
        const Call& c = dev->calls[i];
        if (c.target != 0)
            continue;
        const int* b = dev->marks[--k].box;
        if (coverArea > 0 && b[0] >= cover[0] && b[1] >= cover[1] && b[2] <= cover[2] && b[3] <= cover[3]) {
            dev->hidden[i] = 1;
            continue;
        }
        int o[4];
        if (!opaqueBox(dev, c, s, o))
            continue;
        o[0] = std::max(o[0], d[0]);
        o[1] = std::max(o[1], d[1]);
        o[2] = std::min(o[2], d[2]);
        o[3] = std::min(o[3], d[3]);
        long area = o[0] < o[2] && o[1] < o[3] ? (long)(o[2] - o[0]) * (o[3] - o[1]) : 0;
        if (area > coverArea) {
            memcpy(cover, o, sizeof o);
            coverArea = area;
        }
    }
}

void resetFrame(MTVRcontext* dev) {
    dev->calls.clear();
    dev->paths.clear();
    dev->verts.clear();
    dev->quads.clear();
}

// Back-end callbacks.

int cbCreate(void*) {
    return 1;
}

int cbCreateTexture(void* data, int type, int w, int h, int imageFlags, const unsigned char* pixels) {
    MTVRcontext* dev = (MTVRcontext*)data;
    DeviceScope hold(dev);
    if ((type != TVR_TEXTURE_ALPHA && type != TVR_TEXTURE_RGBA) || w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        report(dev, "bad texture", type);
        return 0;
    }
    auto tex = std::make_unique<Texture>();
    tex->type = type;
    tex->width = w;
    tex->height = h;
    tex->flags = imageFlags;
    size_t bytes = (size_t)w * h * (type == TVR_TEXTURE_RGBA ? 4 : 1);
    // An allocation failure is a texture that cannot be made, never an exception out of the engine.
    try {
        if (pixels != nullptr)
            tex->data.assign(pixels, pixels + bytes);
        else
            tex->data.assign(bytes, 0);
        dev->textures.push_back(std::move(tex));
    } catch (const std::bad_alloc&) {
        report(dev, "texture too large for memory", w);
        return 0;
    }
    return (int)dev->textures.size();
}

int cbDeleteTexture(void* data, int image) {
    MTVRcontext* dev = (MTVRcontext*)data;
    DeviceScope hold(dev);
    if (findTexture(dev, image) == nullptr)
        return 0;
    keepForPending(dev, image, true);
    dev->glyphMasks.invalidate(image, nullptr, nullptr, 0, 0, 0, 0, 0);
    dev->textures[image - 1].reset();
    if (dev->boundImage == image)
        dev->boundImage = 0;
    return 1;
}

// The pixels hold the whole image (rows of the texture's width); the rectangle is copied from them.
int cbUpdateTexture(void* data, int image, int x, int y, int w, int h, const unsigned char* pixels) {
    MTVRcontext* dev = (MTVRcontext*)data;
    DeviceScope hold(dev);
    Texture* tex = findTexture(dev, image);
    if (tex == nullptr || pixels == nullptr)
        return 0;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > tex->width)
        w = tex->width - x;
    if (y + h > tex->height)
        h = tex->height - y;
    if (w <= 0 || h <= 0)
        return 1;
    keepForPending(dev, image, false);
    int bpp = tex->type == TVR_TEXTURE_RGBA ? 4 : 1;
    if (tex->type == TVR_TEXTURE_ALPHA)
        dev->glyphMasks.invalidate(image, tex->data.data(), pixels, tex->width, x, y, x + w, y + h);
    // The opacity is found while copying (an image updated every frame is not scanned again at paint) when the
    // update covers the image or the image was opaque; else it is found again when painted.
    const bool whole = x == 0 && y == 0 && w == tex->width && h == tex->height;
    const bool scan = bpp == 4 && (whole || tex->opaque == 1);
    unsigned char all = 255;
    for (int row = y; row < y + h; row++) {
        size_t off = ((size_t)row * tex->width + x) * bpp;
        memcpy(&tex->data[off], pixels + off, (size_t)w * bpp);
        if (scan)
            for (int i = 0; i < w; i++)
                all &= pixels[off + 4 * (size_t)i + 3];
    }
    tex->opaque = scan ? (all == 255 ? 1 : 0) : -1;
    tex->generation++;
    if (bpp == 4)
        texelsChanged(tex, x, y, w, h, true);
    return 1;
}

int cbGetTextureSize(void* data, int image, int* w, int* h) {
    DeviceScope hold((MTVRcontext*)data);
    Texture* tex = findTexture((MTVRcontext*)data, image);
    if (tex == nullptr)
        return 0;
    *w = tex->width;
    *h = tex->height;
    return 1;
}

void cbViewport(void* data, float width, float height, float ratio) {
    MTVRcontext* dev = (MTVRcontext*)data;
    holdFrame(dev);
    dev->viewWidth = width;
    dev->viewHeight = height;
    dev->ratio = ratio > 0 ? ratio : 1.0f;
    resetFrame(dev);
    if (dev->layer == nullptr && dev->boundImage == 0) {
        float fw = ceilf(width * dev->ratio), fh = ceilf(height * dev->ratio);
        int w = fw > 0 && fw <= 16384 ? (int)fw : 0;
        int h = fh > 0 && fh <= 16384 ? (int)fh : 0;
        if (w != dev->viewWidthPx || h != dev->viewHeightPx) {
            dev->viewWidthPx = w;
            dev->viewHeightPx = h;
            dev->internal.assign((size_t)w * h * 4, 0);
        }
    }
}

void cbCancel(void* data) {
    MTVRcontext* dev = (MTVRcontext*)data;
    DeviceScope hold(dev);
    resetFrame(dev);
    endFrameHold(dev);
}

// mtvrRepaintAll, for a screen frame drawn with its damage (others leave it for the next).
bool takeRepaintAll(MTVRcontext* dev) {
    return (dev->flags & MTVR_DAMAGE) && dev->hasClear && dev->repaintAll.exchange(false);
}

// The recorded frame given up: a newer one takes its place on the screen.
void dropPending(MTVRcontext* dev) {
    PendingFrame& p = dev->pending;
    // A whole repaint asked for it is asked for the frame that takes its place.
    if (p.valid && p.drawWhole)
        dev->repaintAll = true;
    p.valid = false;
    p.kept.clear();
}

// Draws the calls of the frame (the screen's when screenUsed); a recorded frame comes with its drawWhole set.
void rasterise(MTVRcontext* dev, bool screenUsed, bool recorded = false) {
    if (screenUsed && !recorded) {
        dropPending(dev);
        dev->drawWhole = takeRepaintAll(dev);
    }
    Surface screen;
    const bool damage = (dev->flags & MTVR_DAMAGE) && dev->hasClear && screenUsed && surfaceFor(dev, 0, &screen);
    int band[4] = {0, 0, 0, 0};
    if (damage) {
        // Frame buffers drawn into in this flush count as changed before the screen calls that show them.
        for (const Call& c : dev->calls)
            if (c.target != 0)
                if (Texture* tex = findTexture(dev, c.target))
                    tex->generation++;
        findDamage(dev, screen, band);
        const bool some = band[0] < band[2] && band[1] < band[3];
        dev->bandX0 = some ? band[0] : 0;
        dev->bandX1 = some ? band[2] : 0;
        dev->bandY0 = some ? band[1] : 0;
        dev->bandY1 = some ? band[3] : 0;
        dev->damage[0] = band[0];
        dev->damage[1] = band[1];
        dev->damage[2] = band[2] - band[0];
        dev->damage[3] = band[3] - band[1];
        dev->damageKnown = true;
        // The clear around the largest opaque rectangle drawn over it.
        const int drawn[4] = {dev->bandX0, dev->bandY0, dev->bandX1, dev->bandY1};
        int cover[4];
        findHidden(dev, screen, drawn, cover);
        if (cover[0] < cover[2] && cover[1] < cover[3]) {
            clearSurface(dev, drawn[0], drawn[1], drawn[2], cover[1]);
            clearSurface(dev, drawn[0], cover[1], cover[0], cover[3]);
            clearSurface(dev, cover[2], cover[1], drawn[2], cover[3]);
            clearSurface(dev, drawn[0], cover[3], drawn[2], drawn[3]);
        } else {
            clearSurface(dev, drawn[0], drawn[1], drawn[2], drawn[3]);
        }
    } else if (dev->hasClear && screenUsed) {
        clearSurface(dev, 0, 0, 0x7fffffff, 0x7fffffff);
        if (surfaceFor(dev, 0, &screen)) {
            dev->damage[0] = dev->damage[1] = 0;
            dev->damage[2] = screen.width;
            dev->damage[3] = screen.height;
            const int whole[4] = {0, 0, screen.width, screen.height};
            memcpy(dev->damageRects[0], whole, sizeof whole);
            dev->damageRectCount = 1;
            dev->damageKnown = true;
        }
    }
    uint32_t epoch = dev->glyphMasks.epoch;
    bool fresh = true;
    for (const Call& c : dev->calls)
        fresh = fresh && (c.quadCount == 0 || c.maskEpoch == epoch);
    if (damage) {
        // Screen calls outside the pixels drawn or covered by a later opaque rectangle are left out. A frame of
        // screen calls alone is drawn in bands of rows of about a million pixels (the same bytes: rows are
        // rasterised from the clip's edges), each after a look at the stop mark, so that a stop is seen soon.
        bool screenOnly = true;
        for (const Call& c : dev->calls)
            screenOnly = screenOnly && c.target == 0;
        const int top = dev->bandY0, bottom = dev->bandY1;
        const int rows = screenOnly ? std::max(64, (1 << 20) / std::max(1, screen.width)) : std::max(1, bottom - top);
        // Once at least: calls into frame buffers are drawn also when no screen pixel is.
        for (int t0 = top; t0 == top || t0 < bottom; t0 += rows) {
            if (dev->screenStopped.load(std::memory_order_relaxed))
                break;
            const int t1 = (int)std::min<long>(bottom, (long)t0 + rows);
            dev->bandY0 = t0;
            dev->bandY1 = t1;
            size_t k = 0;
            for (size_t i = 0; i < dev->calls.size(); i++) {
                const Call& c = dev->calls[i];
                if (c.target == 0) {
                    const CallMark& m = dev->marks[k++];
                    if (m.box[0] >= m.box[2] || m.box[3] <= t0 || m.box[1] >= t1 || m.box[2] <= dev->bandX0 ||
                        m.box[0] >= dev->bandX1 || dev->hidden[i])
                        continue;
                }
                drawCall(dev, c);
            }
        }
        dev->bandX0 = dev->bandY0 = 0;
        dev->bandX1 = dev->bandY1 = 0x7fffffff;
    } else {
        for (const Call& c : dev->calls)
            drawCall(dev, c);
    }
    // The quads' masks stay valid for the next frame when none was dropped since they were recorded.
    dev->lastValid = fresh && dev->glyphMasks.epoch == epoch;
    dev->lastEpoch = epoch;
    dev->lastCount = dev->quads.size();
    if (damage) {
        dev->lastCalls.swap(dev->calls);
        dev->lastPaths.swap(dev->paths);
        dev->lastVerts.swap(dev->verts);
        dev->lastQuads.swap(dev->quads);
        dev->lastMarks.swap(dev->marks);
        dev->lastKnown = true;
        dev->recordMoved = false;
        dev->lastPx = screen.px;
        dev->lastWidth = screen.width;
        dev->lastHeight = screen.height;
        dev->lastStride = screen.stride;
        dev->lastRatio = dev->ratio;
        dev->lastClear = dev->clearColor;
        dev->lastMaskEpoch = dev->glyphMasks.epoch;
    }
    resetFrame(dev);
}

// MTVR_RECORD: the frame's calls kept for mtvrRenderFrame, in the place of one not rasterised yet.
void recordPending(MTVRcontext* dev) {
    PendingFrame& p = dev->pending;
    dropPending(dev);
    p.calls.swap(dev->calls);
    p.paths.swap(dev->paths);
    p.verts.swap(dev->verts);
    p.quads.swap(dev->quads);
    // The quads' keys go with the frame; until it is rasterised, no recording takes masks from the last keys.
    p.glyphKeys.swap(dev->glyphKeys);
    dev->lastValid = false;
    p.ratio = dev->ratio;
    p.hasClear = dev->hasClear;
    p.clearColor = dev->clearColor;
    p.drawWhole = takeRepaintAll(dev);
    p.images.clear();
    for (const Call& c : p.calls)
        if (c.paint.reserved != 1 && c.paint.image > 0)
            p.images.push_back(c.paint.image);
    std::sort(p.images.begin(), p.images.end());
    p.images.erase(std::unique(p.images.begin(), p.images.end()), p.images.end());
    p.valid = true;
    resetFrame(dev);
}

// Rasterises the recorded frame with the textures as they were when it was recorded; false without one.
bool renderPending(MTVRcontext* dev) {
    PendingFrame& p = dev->pending;
    // Not in the middle of recording a frame (a render called back from inside a paint): it waits.
    if (!p.valid || !dev->calls.empty() || !dev->quads.empty())
        return false;
    dev->calls.swap(p.calls);
    dev->paths.swap(p.paths);
    dev->verts.swap(p.verts);
    dev->quads.swap(p.quads);
    dev->glyphKeys.swap(p.glyphKeys);
    const float ratio = dev->ratio;
    const bool hasClear = dev->hasClear;
    const TVRcolor clearColor = dev->clearColor;
    dev->ratio = p.ratio;
    dev->hasClear = p.hasClear;
    dev->clearColor = p.clearColor;
    std::vector<KeptTexture> kept;
    kept.swap(p.kept);
    for (KeptTexture& k : kept)
        dev->textures[k.image - 1].swap(k.tex);
    const int bound = dev->boundImage;
    dev->boundImage = 0;
    p.valid = false;
    dev->drawWhole = p.drawWhole;
    rasterise(dev, true, true);
    dev->boundImage = bound;
    for (KeptTexture& k : kept) {
        dev->textures[k.image - 1].swap(k.tex);
        // Masks made from the kept texels do not show the texture as it is now.
        dev->glyphMasks.invalidate(k.image, nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    kept.clear();
    kept.swap(p.kept); // the buffer is used again
    dev->ratio = ratio;
    dev->hasClear = hasClear;
    dev->clearColor = clearColor;
    // The frame's buffers (emptied) go back to the pending frame, the calls recorded meanwhile (none between
    // frames) to the context; the quads' keys stay, for the next frame to take masks from.
    dev->calls.swap(p.calls);
    dev->paths.swap(p.paths);
    dev->verts.swap(p.verts);
    dev->quads.swap(p.quads);
    return true;
}

void flushFrame(MTVRcontext* dev) {
    bool screenUsed = dev->boundImage == 0;
    bool screenOnly = dev->boundImage == 0;
    for (const Call& c : dev->calls) {
        screenUsed = screenUsed || c.target == 0;
        screenOnly = screenOnly && c.target == 0;
    }
    // A frame that draws also into frame buffers is rasterised at once: its screen calls may read them between.
    if ((dev->flags & MTVR_RECORD) && screenOnly) {
        recordPending(dev);
        return;
    }
    rasterise(dev, screenUsed);
}

void cbFlush(void* data) {
    MTVRcontext* dev = (MTVRcontext*)data;
    DeviceScope hold(dev);
    flushFrame(dev);
    endFrameHold(dev);
}

int copyPaths(MTVRcontext* dev, const TVRpath* paths, int npaths, bool fill, bool stroke) {
    int offset = (int)dev->paths.size();
    for (int i = 0; i < npaths; i++) {
        const TVRpath& p = paths[i];
        PathRec r = {0, 0, 0, 0};
        if (fill && p.fill != nullptr && p.fillCount > 0) {
            r.fillOffset = (int)dev->verts.size();
            r.fillCount = p.fillCount;
            dev->verts.insert(dev->verts.end(), p.fill, p.fill + p.fillCount);
        }
        if (stroke && p.stroke != nullptr && p.strokeCount > 0) {
            r.strokeOffset = (int)dev->verts.size();
            r.strokeCount = p.strokeCount;
            dev->verts.insert(dev->verts.end(), p.stroke, p.stroke + p.strokeCount);
        }
        dev->paths.push_back(r);
    }
    return offset;
}

Call makeCall(MTVRcontext* dev, int type, const TVRpaint* paint, TVRcompositeOperationState op,
              const TVRscissor* scissor, float fringe) {
    Call c;
    memset(&c, 0, sizeof(c));
    c.type = type;
    c.target = dev->boundImage;
    c.paint = *paint;
    c.op = op;
    c.scissor = *scissor;
    c.fringe = fringe;
    return c;
}

// A path whose every turn goes one way is convex only if it winds once: a star's turns go one way too.
bool windsOnce(const TVRvertex* v, int n) {
    if (v == nullptr || n < 3)
        return true;
    double total = 0;
    double pdx = 0, pdy = 0;
    bool havePrev = false;
    for (int i = 0; i <= n; i++) {
        const TVRvertex& a = v[i % n];
        const TVRvertex& b = v[(i + 1) % n];
        double dx = b.x - a.x, dy = b.y - a.y;
        if (dx * dx + dy * dy < 1e-12)
            continue;
        if (havePrev)
            total += atan2(pdx * dy - pdy * dx, pdx * dx + pdy * dy);
        pdx = dx;
        pdy = dy;
        havePrev = true;
    }
    return fabs(total) < 3.0 * M_PI;
}

void cbFill(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor, float fringe,
            const float* bounds, const TVRpath* paths, int npaths) {
    MTVRcontext* dev = (MTVRcontext*)data;
    if (npaths <= 0)
        return;
    holdFrame(dev);
    bool convex = npaths == 1 && paths[0].convex && windsOnce(paths[0].fill, paths[0].fillCount);
    Call c = makeCall(dev, convex ? kConvexFill : kFill, paint, op, scissor, fringe);
    c.pathOffset = copyPaths(dev, paths, npaths, true, true);
    c.pathCount = npaths;
    (void)bounds;
    dev->calls.push_back(c);
}

void cbStroke(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor, float fringe,
              float strokeWidth, const TVRpath* paths, int npaths) {
    MTVRcontext* dev = (MTVRcontext*)data;
    if (npaths <= 0)
        return;
    holdFrame(dev);
    Call c = makeCall(dev, kStroke, paint, op, scissor, fringe);
    c.strokeWidth = strokeWidth;
    c.pathOffset = copyPaths(dev, paths, npaths, false, true);
    c.pathCount = npaths;
    dev->calls.push_back(c);
}

void cbTriangles(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                 const TVRvertex* verts, int nverts, float fringe) {
    MTVRcontext* dev = (MTVRcontext*)data;
    if (nverts < 3 || verts == nullptr)
        return;
    holdFrame(dev);
    Call c = makeCall(dev, kTriangles, paint, op, scissor, fringe);
    // Source-over text from an alpha atlas: its leading quads are kept as quads, each with its coverage mask
    // found (or made) now, while the atlas holds what they show.
    bool sourceOver = op.srcColor == TVR_ONE && op.dstColor == TVR_ONE_MINUS_SRC_ALPHA && op.srcAlpha == TVR_ONE &&
                      op.dstAlpha == TVR_ONE_MINUS_SRC_ALPHA;
    const Texture* tex = paint->reserved == 1 ? nullptr : findTexture(dev, paint->image);
    c.quadOffset = (int)dev->quads.size();
    c.maskEpoch = dev->glyphMasks.epoch;
    if (sourceOver && tex != nullptr && tex->type == TVR_TEXTURE_ALPHA && nverts % 6 == 0 &&
        !(dev->flags & MTVR_PLAIN_GLYPHS)) {
        int i = 0;
        for (; i + 5 < nverts; i += 6) {
            size_t n = dev->quads.size();
            if (n >= dev->glyphKeys.size())
                dev->glyphKeys.resize(n + 1 > 2 * n ? n + 1 : 2 * n);
            GlyphKey& k = dev->glyphKeys[n];
            bool memo = dev->lastValid && dev->lastEpoch == dev->glyphMasks.epoch && n < dev->lastCount;
            GlyphKey nk;
            if (!glyphQuadOf(verts + i, &nk))
                break;
            PlacedQuad p;
            if (!keyGlyphQuad(dev->ratio, paint->image, &nk, &p)) {
                p.mask = kNoMask;
                nk.mask = kNoMask;
                k = nk;
            } else if (memo && k.mask != kNoMask && k.id == nk.id) {
                // The last frame's key is written again only where the corners moved.
                p.mask = k.mask;
                if (k.x0 != nk.x0 || k.y0 != nk.y0 || k.x1 != nk.x1 || k.y1 != nk.y1) {
                    k.x0 = nk.x0;
                    k.y0 = nk.y0;
                    k.x1 = nk.x1;
                    k.y1 = nk.y1;
                }
            } else {
                p.mask = glyphMaskOf(dev, tex, nk.id);
                nk.mask = p.mask;
                k = nk;
            }
            dev->quads.push_back(p);
        }
        verts += i;
        nverts -= i;
        c.quadCount = i / 6; // a cache emptied above leaves maskEpoch behind: all are looked up again
    }
    c.vertOffset = (int)dev->verts.size();
    c.vertCount = nverts;
    dev->verts.insert(dev->verts.end(), verts, verts + nverts);
    dev->calls.push_back(c);
}

void cbDelete(void* data) {
    MTVRcontext* dev = (MTVRcontext*)data;
    if (dev == nullptr)
        return;
    // A render still rasterising is waited for (the owner makes sure none starts after).
    if (holdsDevice(dev)) {
        dev->holder.store(0, std::memory_order_relaxed);
        dev->holds = 0;
        dev->lock.unlock();
    } else {
        std::lock_guard<std::mutex> wait(dev->lock);
    }
    if (dev->deletedFlag)
        *dev->deletedFlag = true;
    if (tBoundDevice == dev)
        tBoundDevice = nullptr;
    delete dev;
}

MTVRcontext* deviceOf(TVRcontext* ctx) {
    if (ctx == nullptr)
        return nullptr;
    return (MTVRcontext*)tvrInternalParams(ctx)->backendData;
}

unsigned char unpremul(unsigned char c, unsigned char a) {
    if (a == 0)
        return 0;
    int v = (c * 255 + a / 2) / a;
    return (unsigned char)(v > 255 ? 255 : v);
}

} // namespace

extern "C" {

TVRcontext* tvrCreateMTL(void* metalLayer, int flags, float pixelRatio) {
    MTVRcontext* dev = new MTVRcontext();
    dev->flags = flags;
    dev->layer = (MTVRlayer*)metalLayer;
    bool deleted = false;
    dev->deletedFlag = &deleted;

    TVRbackendParams params;
    memset(&params, 0, sizeof(params));
    params.backendData = dev;
    params.antiAlias = flags & MTVR_ANTIALIAS ? 1 : 0;
    params.pixelRatio = pixelRatio;
    params.renderCreate = cbCreate;
    params.renderCreateTexture = cbCreateTexture;
    params.renderDeleteTexture = cbDeleteTexture;
    params.renderUpdateTexture = cbUpdateTexture;
    params.renderGetTextureSize = cbGetTextureSize;
    params.renderViewport = cbViewport;
    params.renderCancel = cbCancel;
    params.renderFlush = cbFlush;
    params.renderFill = cbFill;
    params.renderStroke = cbStroke;
    params.renderTriangles = cbTriangles;
    params.renderDelete = cbDelete;

    TVRcontext* ctx = tvrCreateInternal(&params);
    if (ctx == nullptr) {
        if (!deleted)
            delete dev;
        return nullptr;
    }
    dev->deletedFlag = nullptr;
    return ctx;
}

void tvrDeleteMTL(TVRcontext* ctx) {
    tvrDeleteInternal(ctx);
}

void mtvrRepaintAll(TVRcontext* ctx) {
    if (MTVRcontext* dev = deviceOf(ctx))
        dev->repaintAll = true;
}

int mtvrRepaintDue(TVRcontext* ctx) {
    MTVRcontext* dev = deviceOf(ctx);
    // A stopped screen's record may be gone: it is not read.
    if (dev == nullptr || !(dev->flags & MTVR_DAMAGE) || !dev->lastKnown || dev->screenStopped.load())
        return 0;
    if (dev->repaintAll || dev->recordMoved)
        return 1;
    // Renders on another thread: the record is read there only (the host changes it there between renders).
    const uintptr_t renderer = dev->renderThread.load();
    if (renderer != 0 && renderer != selfId())
        return 0;
    // Without the lock: the target is the host's layer record (or the buffer the view thread sizes) and the
    // last frame's target is kept in atomics, so a tick does not wait for a render.
    Surface s;
    if (!surfaceFor(dev, 0, &s))
        return 0;
    return s.px != dev->lastPx || s.width != dev->lastWidth || s.height != dev->lastHeight ||
           s.stride != dev->lastStride;
}

int mtvrDamagedRect(TVRcontext* ctx, int* x, int* y, int* width, int* height) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev == nullptr)
        return 0;
    DeviceScope hold(dev);
    if (!dev->damageKnown)
        return 0;
    int* out[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        if (out[i] != nullptr)
            *out[i] = dev->damage[i];
    return 1;
}

namespace {

// mtvrRenderFrameDamage with the rectangles too (either output may be null).
int renderFrameOut(TVRcontext* ctx, int* out4, int* rects, int capacity, int* count) {
    MTVRcontext* dev = deviceOf(ctx);
    // Not from inside a frame this thread is recording (a host callback during a paint): the frame waits.
    if (dev == nullptr || (holdsDevice(dev) && dev->recording))
        return 0;
    DeviceScope hold(dev);
    // A stop made while this render waited for the device: nothing is drawn.
    if (dev->screenStopped.load())
        return 0;
    dev->renderThread = selfId();
    if (!dev->pending.valid) {
        // Nothing to draw into a layer record that names other pixels now: the next tick asks for a frame.
        Surface s;
        if (dev->lastKnown && surfaceFor(dev, 0, &s) &&
            (s.px != dev->lastPx || s.width != dev->lastWidth || s.height != dev->lastHeight ||
             s.stride != dev->lastStride))
            dev->recordMoved = true;
        return 0;
    }
    // A stop seen during the render: the frame is not whole.
    if (!renderPending(dev) || dev->screenStopped.load())
        return 0;
    for (int i = 0; i < 4 && out4 != nullptr; i++)
        out4[i] = dev->damageKnown ? dev->damage[i] : 0;
    if (count != nullptr) {
        int n = dev->damageKnown ? dev->damageRectCount : 0;
        int boxes[MTVRcontext::kDamageRects + 1][4];
        int kept = 0;
        for (int i = 0; i < n; i++)
            addToBoxes(boxes, &kept, std::max(1, capacity), dev->damageRects[i]);
        for (int i = 0; i < kept && rects != nullptr; i++) {
            rects[4 * i] = boxes[i][0];
            rects[4 * i + 1] = boxes[i][1];
            rects[4 * i + 2] = boxes[i][2] - boxes[i][0];
            rects[4 * i + 3] = boxes[i][3] - boxes[i][1];
        }
        *count = capacity > 0 ? kept : 0;
    }
    return 1;
}

} // namespace

int mtvrRenderFrameDamage(TVRcontext* ctx, int* x, int* y, int* width, int* height) {
    int r[4];
    if (renderFrameOut(ctx, r, nullptr, 0, nullptr) == 0)
        return 0;
    int* out[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        if (out[i] != nullptr)
            *out[i] = r[i];
    return 1;
}

int mtvrRenderFrameRects(TVRcontext* ctx, int* rects, int capacity, int* count) {
    if (count != nullptr)
        *count = 0;
    int n = 0;
    if (renderFrameOut(ctx, nullptr, rects, capacity, &n) == 0)
        return 0;
    if (count != nullptr)
        *count = n;
    return 1;
}

int mtvrRenderFrame(TVRcontext* ctx) {
    return mtvrRenderFrameDamage(ctx, nullptr, nullptr, nullptr, nullptr);
}

void mtvrStopScreen(TVRcontext* ctx) {
    if (MTVRcontext* dev = deviceOf(ctx))
        dev->screenStopped.store(true);
}

int mtvrScreenStopped(TVRcontext* ctx) {
    MTVRcontext* dev = deviceOf(ctx);
    return dev != nullptr && dev->screenStopped.load() ? 1 : 0;
}

void mtvrDropFrame(TVRcontext* ctx) {
    if (MTVRcontext* dev = deviceOf(ctx)) {
        DeviceScope hold(dev);
        dropPending(dev);
    }
}

int mtvrFramePending(TVRcontext* ctx) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev == nullptr)
        return 0;
    DeviceScope hold(dev);
    return dev->pending.valid ? 1 : 0;
}

void mtvrHoldDevice(TVRcontext* ctx) {
    if (MTVRcontext* dev = deviceOf(ctx))
        acquireDevice(dev);
}

void mtvrReleaseDevice(TVRcontext* ctx) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev != nullptr && holdsDevice(dev))
        releaseDevice(dev);
}

void mtvrClearWithColor(TVRcontext* ctx, TVRcolor color) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev == nullptr)
        return;
    DeviceScope hold(dev);
    dev->clearColor = color;
    dev->hasClear = true;
}

MTVRframebuffer* mtvrCreateFramebuffer(TVRcontext* ctx, int width, int height, int imageFlags) {
    if (ctx == nullptr)
        return nullptr;
    int image = tvrCreateImageRGBA(ctx, width, height, imageFlags | TVR_IMAGE_PREMULTIPLIED, nullptr);
    if (image == 0)
        return nullptr;
    MTVRframebuffer* fb = (MTVRframebuffer*)malloc(sizeof(MTVRframebuffer));
    if (fb == nullptr) {
        tvrDeleteImage(ctx, image);
        return nullptr;
    }
    fb->image = image;
    fb->ctx = ctx;
    return fb;
}

void mtvrBindFramebuffer(MTVRframebuffer* fb) {
    if (fb == nullptr) {
        if (tBoundDevice != nullptr) {
            DeviceScope hold(tBoundDevice);
            tBoundDevice->boundImage = 0;
        }
        tBoundDevice = nullptr;
        return;
    }
    MTVRcontext* dev = deviceOf(fb->ctx);
    if (dev == nullptr)
        return;
    DeviceScope hold(dev);
    dev->boundImage = fb->image;
    tBoundDevice = dev;
}

void mtvrBindScreen(TVRcontext* ctx) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev == nullptr)
        return;
    DeviceScope hold(dev);
    dev->boundImage = 0;
    if (tBoundDevice == dev)
        tBoundDevice = nullptr;
}

void mtvrDeleteFramebuffer(MTVRframebuffer* fb) {
    if (fb == nullptr)
        return;
    if (fb->image > 0 && fb->ctx != nullptr)
        tvrDeleteImage(fb->ctx, fb->image);
    free(fb);
}

int mtvrTargetSize(TVRcontext* ctx, int* width, int* height) {
    MTVRcontext* dev = deviceOf(ctx);
    DeviceScope hold(dev);
    Surface s;
    if (dev == nullptr || dev->screenStopped.load() || !surfaceFor(dev, 0, &s))
        return 0;
    if (width)
        *width = s.width;
    if (height)
        *height = s.height;
    return 1;
}

int mtvrReadPixels(TVRcontext* ctx, int x, int y, int width, int height, unsigned char* dst) {
    MTVRcontext* dev = deviceOf(ctx);
    DeviceScope hold(dev);
    Surface s;
    if (dev == nullptr || dst == nullptr || !surfaceFor(dev, 0, &s))
        return 0;
    if (x < 0 || y < 0 || width < 0 || height < 0 || width > s.width - x || height > s.height - y)
        return 0;
    for (int row = 0; row < height; row++)
        memcpy(dst + (size_t)row * width * 4, s.px + (size_t)(y + row) * s.stride + 4 * x, (size_t)width * 4);
    return 1;
}

int mtvrReadImage(TVRcontext* ctx, int image, unsigned char* dst) {
    MTVRcontext* dev = deviceOf(ctx);
    if (dev == nullptr || dst == nullptr)
        return 0;
    DeviceScope hold(dev);
    Texture* tex = findTexture(dev, image);
    if (tex == nullptr)
        return 0;
    memcpy(dst, tex->data.data(), tex->data.size());
    return 1;
}

int mtvrWritePNGPixels(const char* path, int width, int height, const unsigned char* premultiplied, int stride) {
    if (path == nullptr || premultiplied == nullptr || width <= 0 || height <= 0 || stride / 4 < width)
        return 0;
    std::vector<unsigned char> out((size_t)width * height * 4);
    for (int y = 0; y < height; y++) {
        const unsigned char* src = premultiplied + (size_t)y * stride;
        unsigned char* d = &out[(size_t)y * width * 4];
        for (int x = 0; x < width; x++) {
            unsigned char a = src[4 * x + 3];
            d[4 * x + 0] = unpremul(src[4 * x + 0], a);
            d[4 * x + 1] = unpremul(src[4 * x + 1], a);
            d[4 * x + 2] = unpremul(src[4 * x + 2], a);
            d[4 * x + 3] = a;
        }
    }
    return stbi_write_png(path, width, height, 4, out.data(), width * 4) != 0;
}

int mtvrWritePNG(TVRcontext* ctx, const char* path) {
    MTVRcontext* dev = deviceOf(ctx);
    DeviceScope hold(dev);
    Surface s;
    if (dev == nullptr || !surfaceFor(dev, 0, &s))
        return 0;
    return mtvrWritePNGPixels(path, s.width, s.height, s.px, s.stride);
}

} // extern "C"

void mtvr::joinBoxes(int (*boxes)[4], int* n, int max, const int box[4]) {
    addToBoxes(boxes, n, max, box);
}

void mtvr::setReportSink(void (*sink)(const char* line)) {
    gReportSink.store(sink);
}
