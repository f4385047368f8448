/*
 * Decodes a byte string into a run of canvas calls and checks what arrives at the drawing
 * interface. Reader turns the bytes into choices and numbers, canvasOpsFuzzOne passes them to a
 * newly created canvas's context, and the document's paint signals lead to calls on CheckingDraw,
 * which tests and counts them. World holds the window, the document and that drawing object; it is
 * built once and shared by later inputs, so the count keeps growing and a run reports a
 * difference. A broken rule ends the process through abort, not through the return value.
 */
#pragma once
// One fuzz input as a page script's calls on a canvas's 2D context: each operation's byte picks a call, its
// numbers are small whole values or four raw bytes (NaN, infinities and huge values included); now and then the
// canvas replays its commands into its frame buffer, as the window's paint does. The drawing interface aborts on
// a number that is not finite, a clip of negative size, and a clip popped that was not pushed or left pushed at
// the end of a frame.
// The answer, asserted by the seed replay test: the number of drawing calls the replays made.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IHostDraw.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/RenderingContext.h"
#include "core/html/window/H5Window.h"

namespace tovri::fuzz {

namespace canvasops {

struct CheckingDraw : IHostDraw {
    size_t calls = 0;
    int clips = 0;
    unsigned char frameBuffer[16] = {};
    static void finite(std::initializer_list<float> values) {
        for (float v : values)
            if (!(v - v == 0.0f))
                abort();
    }
    void count(std::initializer_list<float> values) {
        finite(values);
        ++calls;
    }
    // The array only lends its address as a non-null handle; it holds no real IHFFrameBuffer, so
    // the result must not be dereferenced.
    IHFFrameBuffer* createFrameBuffer(int, int, int) override { return reinterpret_cast<IHFFrameBuffer*>(frameBuffer); }
    // The clip depth is kept per frame: it restarts at 0 here and must be back at 0 in endFrame.
    void beginFrame(int, int) override { clips = 0; }
    void endFrame() override {
        if (clips != 0)
            abort();
    }
    void pushClip(unsigned int, const ClipRegion& r) override {
        count({r.rect.x, r.rect.y, r.rect.width, r.rect.height, r.transform.a, r.transform.b, r.transform.c,
               r.transform.d, r.transform.tx, r.transform.ty});
        // A zero width or height passes; only a negative one aborts. NaN has already been stopped
        // by count.
        if (r.rect.width < 0.0f || r.rect.height < 0.0f)
            abort();
        ++clips;
    }
    void popClip() override {
        // The depth drops before the test, so a pop at depth 0 gives -1 and aborts.
        if (--clips < 0)
            abort();
        ++calls;
    }
    void save() override { ++calls; }
    void restore() override { ++calls; }
    void beginPath() override { ++calls; }
    void closePath() override { ++calls; }
    void moveTo(const point& p) override { count({p.x, p.y}); }
    void lineTo(const point& p) override { count({p.x, p.y}); }
    void stroke() override { ++calls; }
    void fill() override { ++calls; }
    void setStrokeWidth(float w) override { count({w}); }
    void setFillStyle(float r, float g, float b, float a) override { count({r, g, b, a}); }
    void setStrokeStyle(float r, float g, float b, float a) override { count({r, g, b, a}); }
    void drawText(float x, float y, const char* text) override {
        count({x, y});
        if (!text)
            abort();
    }
    void rect(float x, float y, float w, float h) override { count({x, y, w, h}); }
    void arc(float x, float y, float r, float a0, float a1, int) override { count({x, y, r, a0, a1}); }
    void arcTo(float x1, float y1, float x2, float y2, float r) override { count({x1, y1, x2, y2, r}); }
    void bezierCurveTo(float a, float b, float c, float d, float e, float f) override { count({a, b, c, d, e, f}); }
    void quadraticCurveTo(float a, float b, float c, float d) override { count({a, b, c, d}); }
    void scale(float x, float y) override { count({x, y}); }
    void translate(float x, float y) override { count({x, y}); }
    void rotate(float a) override { count({a}); }
    void setTransform(float a, float b, float c, float d, float e, float f) override { count({a, b, c, d, e, f}); }
    void strokeRect(unsigned int, const position& r) override { count({r.x, r.y, r.width, r.height}); }
    // Only the rectangle is checked; the colour is ignored here and in clearRect.
    void fillRect(unsigned int, const position& r, const color&) override { count({r.x, r.y, r.width, r.height}); }
    void clearRect(unsigned int, const position& r, const color&) override { count({r.x, r.y, r.width, r.height}); }
};

// Members are destroyed in reverse order, so the document pointer goes first, then the window's,
// and the drawing object, whose address the window was given, goes last.
struct World {
    CheckingDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        // The thread id and the name table are set up before the first window or document is made.
        hf_setMainThreadID();
        NameString::init();
        window = new H5Window(78);
        window->initWindow(64, 64, &draw, nullptr);
        doc = new H5Document(window.get());
    }
};

inline World& world() {
    // Built on the first call and kept until the process exits, so state left in the document or
    // window carries over to the next input.
    static World w;
    return w;
}

// Reads forward through the input without owning it; the caller's buffer must outlive the reader.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        // Past the end each read gives 0, so an operation cut short still gets all its arguments.
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Usually a small whole number, sometimes four raw bytes.
    float number() {
        const uint8_t kind = byte();
        // Kinds 0 to 219 give -20 to 199: 20 becomes 0, and an exhausted input gives -20. The
        // other 36 kinds take four more bytes.
        if (kind < 220)
            return float(int(kind) - 20);
        // The first byte is the lowest, whatever the host's byte order: 00 00 80 7F makes
        // 0x7F800000, which is infinity.
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};

} // namespace canvasops

inline size_t canvasOpsFuzzOne(const uint8_t* data, size_t size) {
    using namespace canvasops;
    World& w = world();
    ObjectPtr<H5Element> made = w.doc->createElement("canvas");
    ObjectPtr<H5ElementCanvas> canvas(dynamic_cast<H5ElementCanvas*>(made.get()));
    if (!canvas)
        abort();
    canvas->setLayoutRectangle(position{0, 0, 48, 40});
    RenderingContext* x = canvas->getContext(stringT("2d")).get();
    // Taken after the canvas is set up, so calls from earlier inputs stay out of the answer.
    const size_t before = w.draw.calls;
    Reader in{data, size};
    // Baseline and alignment share this list, so each setter also gets names meant for the other,
    // such as "left" as a baseline.
    static const char* const kNames[] = {"top",    "hanging", "middle", "alphabetic", "ideographic",
                                         "bottom", "left",    "center", "right",      "end"};
    // The cap of 160 bounds the work for a long input; bytes after that are not read.
    for (int op = 0; op < 160 && in.n > 0; ++op) {
        switch (in.byte() % 30) {
        case 0:
            x->beginPath();
            break;
        case 1:
            x->closePath();
            break;
        case 2:
            x->moveTo(in.number(), in.number());
            break;
        case 3:
            x->lineTo(in.number(), in.number());
            break;
        case 4:
            x->stroke();
            break;
        case 5:
            x->fill();
            break;
        case 6:
            x->rect(in.number(), in.number(), in.number(), in.number());
            break;
        case 7: {
            // Separate declarations fix the reading order of these four numbers. Dividing by 4
            // gives small angles in quarter steps, from -5 to 49.75.
            const float cx = in.number(), cy = in.number(), r = in.number(), a0 = in.number() / 4;
            x->arc(cx, cy, r, a0, in.number() / 4, in.byte() & 1);
            break;
        }
        case 8:
            x->arcTo(in.number(), in.number(), in.number(), in.number(), in.number());
            break;
        case 9:
            x->bezierCurveTo(in.number(), in.number(), in.number(), in.number(), in.number(), in.number());
            break;
        case 10:
            x->quadraticCurveTo(in.number(), in.number(), in.number(), in.number());
            break;
        case 11:
            x->fillRect(in.number(), in.number(), in.number(), in.number());
            break;
        case 12:
            x->strokeRect(in.number(), in.number(), in.number(), in.number());
            break;
        case 13:
            x->clearRect(in.number(), in.number(), in.number(), in.number());
            break;
        case 14:
            x->save();
            break;
        case 15:
            // Nothing pairs this with save: an input may restore more often than it saved, or end
            // with saves open.
            x->restore();
            break;
        case 16:
            // Eighths allow fractional, negative and zero scales: kind 28 gives 1, kind 20 gives
            // 0.
            x->scale(in.number() / 8, in.number() / 8);
            break;
        case 17:
            x->translate(in.number(), in.number());
            break;
        case 18:
            x->rotate(in.number() / 8);
            break;
        case 19:
            x->transform(in.number() / 8, in.number() / 8, in.number() / 8, in.number() / 8, in.number(), in.number());
            break;
        case 20:
            x->setTransform(in.number() / 8, in.number() / 8, in.number() / 8, in.number() / 8, in.number(),
                            in.number());
            break;
        case 21: {
            // Zero to seven entries; a byte of 8 gives an empty list, and entries may be negative.
            std::vector<float> dash(in.byte() % 8);
            for (float& d : dash)
                d = in.number() / 4;
            x->setLineDash(dash);
            break;
        }
        case 22:
            x->setLineDashOffset(in.number());
            break;
        case 23:
            x->setLineWidth(in.number() / 4);
            break;
        case 24:
            x->clip();
            break;
        case 25:
            x->setTextBaseline(stringT(kNames[in.byte() % 10]));
            break;
        case 26:
            x->setTextAlign(stringT(kNames[in.byte() % 10]));
            break;
        case 27: {
            // A size from 0 to 255 with no family: 16 and an odd byte give "16px italic".
            const std::string font = std::to_string(int(in.byte())) + (in.byte() & 1 ? "px italic" : "px");
            x->setFont(stringT(font.c_str()));
            break;
        }
        case 28:
            x->fillText(stringT("Hg"), in.number(), in.number());
            break;
        default:
            // A paint: the first makes and clears the frame buffer, the later ones replay.
            w.doc->sigBeforePaint();
            (void)x->isPointInPath(in.number(), in.number(), stringT(in.byte() & 1 ? "evenodd" : "nonzero"));
            break;
        }
    }
    // Two paints, so an input that never reached the paint operation still gets one replay after
    // the first has made the buffer.
    w.doc->sigBeforePaint();
    w.doc->sigBeforePaint();
    return w.draw.calls - before;
}

} // namespace tovri::fuzz
