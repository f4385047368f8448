/*
 * Stands in for a host's renderer so that canvas tests can compare what the engine asked for with
 * plain strings. The drawing overrides turn their arguments into text, mostly through add, and
 * append it to ops, which a test reads whole or from a given operation on. Colours of filled and
 * cleared rectangles go to lists of their own, and image and frame buffer handles pass through
 * nameOf, so the text does not depend on addresses. Creation calls hand out the handles that later
 * calls are checked against, so a handle has to come from the same object that records its use.
 */
#pragma once
// A drawing interface that records the canvas operations it is given, in order, as text ("moveTo:1,2"), for the
// canvas tests. Its handles are its own business, as a host's are: images are small integers (1, 2, ...) that point
// at nothing, and a frame buffer is a record that starts with its width; both are recorded by name (an image by its
// number, a frame buffer as 900, 901, ...). An engine that reads behind a handle crashes or records a wrong name.
#include "../support/ImageTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace canvastest {

// %g keeps six significant digits and drops trailing zeros: 1 gives "1", 0.5 gives "0.5" and
// 1234567 gives "1.23457e+06". Expected texts must be written in that form.
inline std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

struct CanvasDraw : imagetest::ImageDraw {
    struct FrameBuffer {
        int width = 0, height = 0;
        unsigned name = 0;
    };
    std::vector<std::string> ops;
    // A deque, because the address of each record is given out as its handle: push_back leaves
    // existing elements where they are, while a growing vector would move them and break every
    // earlier handle.
    std::deque<FrameBuffer> frameBuffers;
    // The recorded text leaves colours out. Entry n belongs to the n-th fillRect or clearRect
    // operation, so a test that clears ops has to clear these too to keep them in step.
    std::vector<tovri::color> fillColours, clearColours;
    // Counts the images and is also the highest valid image handle, which nameOf relies on.
    int imagesMade = 0;
    // The values differ so that a recorded setFont shows which font was chosen, and so that
    // textWidth differs from font to font.
    unsigned int fontHandles[8] = {101, 102, 103, 104, 105, 106, 107, 108};
    int fontsMade = 0;
    // Set by infinities as well as NaN, and stays set: add does not clear it again.
    bool anyNaN = false;
    // Makes createFrameBuffer record the request and then fail, for testing how the engine copes
    // without a buffer.
    bool refuseFrameBuffers = false;

    // A colon comes before the first number and commas before the rest, so add("moveTo", {1, 2})
    // stores "moveTo:1,2"; without numbers the bare name is stored.
    void add(const std::string& name, std::initializer_list<float> args = {}) {
        std::string s = name;
        const char* sep = ":";
        for (float a : args) {
            anyNaN = anyNaN || !std::isfinite(a);
            s += sep + num(a);
            sep = ",";
        }
        ops.push_back(s);
    }
    // The recorded operations from the first one named name on.
    std::vector<std::string> from(const std::string& name) const {
        // This is a prefix test, so "fill" also stops at "fillRect:0,0,1,1". With no match the
        // result is empty.
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i].compare(0, name.size(), name) == 0)
                return std::vector<std::string>(ops.begin() + long(i), ops.end());
        return {};
    }

    // The handles are reused in a circle: the first eight fonts get 101 to 108 and the ninth
    // shares 101 again.
    unsigned int* createFont(const char*, int size, int, unsigned int, tovri::font_style,
                             tovri::FontMetrics*) override {
        return &fontHandles[(fontsMade++) % 8];
    }
    // The width is the byte count times the font's number, so "abc" in the first font is 3 * 101 =
    // 303 wide. Without a font the factor is 1, and a character of several bytes counts several
    // times.
    float textWidth(const char* text, unsigned int* font) override {
        return float(std::strlen(text)) * float(font ? *font : 1);
    }
    tovri::IHFFrameBuffer* createFrameBuffer(int width, int height, int flags) override {
        // Recorded before the refusal, so a failed request can be seen in ops too.
        add("createFrameBuffer", {float(width), float(height), float(flags)});
        if (refuseFrameBuffers)
            return nullptr;
        // The size is read before the record is added, which makes the first name 900. Records are
        // not removed, so names are not reused, and a refused request uses none up.
        frameBuffers.push_back(FrameBuffer{width, height, unsigned(900 + frameBuffers.size())});
        return reinterpret_cast<tovri::IHFFrameBuffer*>(&frameBuffers.back());
    }
    // The name of a handle: a frame buffer's, else the number itself (an image); -1 for a frame buffer never made.
    long long nameOf(unsigned long long handle) const {
        // The handle is compared with the addresses of known records and not followed, so a wrong
        // one is harmless here.
        for (const FrameBuffer& fb : frameBuffers)
            if (reinterpret_cast<uintptr_t>(&fb) == uintptr_t(handle))
                return fb.name;
        // Images run from 1 to imagesMade: after two images 2 answers 2, while 0 and 3 answer -1.
        return handle > 0 && handle <= (unsigned long long)imagesMade ? (long long)handle : -1;
    }
    std::string frameBufferName(tovri::IHFFrameBuffer* fb) const {
        return std::to_string(nameOf((unsigned long long)reinterpret_cast<uintptr_t>(fb)));
    }
    void bindFrameBuffer(tovri::IHFFrameBuffer* fb) override {
        // Null gets a word of its own, which keeps it apart from an unknown handle, recorded as
        // -1.
        ops.push_back(fb ? "bindFrameBuffer:" + frameBufferName(fb) : std::string("bindFrameBuffer:null"));
    }
    void deleteFrameBuffer(tovri::IHFFrameBuffer* fb) override {
        // The record stays in the deque, so a bind after the delete still shows the buffer's real
        // name.
        ops.push_back("deleteFrameBuffer:" + frameBufferName(fb));
    }
    unsigned int* createImage(const char*) override {
        // Counting up first makes the first handle 1, so no image has the null handle. The handle
        // is a number in a pointer's clothing and must not be dereferenced.
        unsigned int* handle = reinterpret_cast<unsigned int*>(uintptr_t(++imagesMade));
        images[handle] = imagetest::HostImage();
        return handle;
    }
    void beginFrame(int w, int h) override { add("beginFrame", {float(w), float(h)}); }
    void endFrame() override { add("endFrame"); }
    void beginPath() override { add("beginPath"); }
    void closePath() override { add("closePath"); }
    void moveTo(const tovri::point& p) override { add("moveTo", {p.x, p.y}); }
    void lineTo(const tovri::point& p) override { add("lineTo", {p.x, p.y}); }
    void stroke() override { add("stroke"); }
    void fill() override { add("fill"); }
    void save() override { add("save"); }
    void restore() override { add("restore"); }
    void setStrokeWidth(float w) override { add("setStrokeWidth", {w}); }
    void setLineCap(int c) override { add("setLineCap", {float(c)}); }
    void setLineJoin(int j) override { add("setLineJoin", {float(j)}); }
    void setFillStyle(float r, float g, float b, float a) override { add("setFillStyle", {r, g, b, a}); }
    void setStrokeStyle(float r, float g, float b, float a) override { add("setStrokeStyle", {r, g, b, a}); }
    void fillRect(unsigned int, const tovri::position& r, const tovri::color& c) override {
        add("fillRect", {r.x, r.y, r.width, r.height});
        fillColours.push_back(c);
    }
    void strokeRect(unsigned int, const tovri::position& r) override {
        add("strokeRect", {r.x, r.y, r.width, r.height});
    }
    void clearRect(unsigned int, const tovri::position& r, const tovri::color& c) override {
        add("clearRect", {r.x, r.y, r.width, r.height});
        clearColours.push_back(c);
    }
    void rect(float x, float y, float w, float h) override { add("rect", {x, y, w, h}); }
    void arc(float x, float y, float r, float a0, float a1, int ccw) override {
        add("arc", {x, y, r, a0, a1, float(ccw)});
    }
    void arcTo(float x1, float y1, float x2, float y2, float r) override { add("arcTo", {x1, y1, x2, y2, r}); }
    void bezierCurveTo(float a, float b, float c, float d, float e, float f) override {
        add("bezierCurveTo", {a, b, c, d, e, f});
    }
    void quadraticCurveTo(float a, float b, float c, float d) override { add("quadraticCurveTo", {a, b, c, d}); }
    void scale(float x, float y) override { add("scale", {x, y}); }
    void translate(float x, float y) override { add("translate", {x, y}); }
    void rotate(float a) override { add("rotate", {a}); }
    void setTransform(float a, float b, float c, float d, float e, float f) override {
        add("setTransform", {a, b, c, d, e, f});
    }
    // Records the rectangle as given; the region's transform and its transformed corners are left
    // out.
    void pushClip(unsigned int, const tovri::ClipRegion& r) override {
        add("pushClip", {r.rect.x, r.rect.y, r.rect.width, r.rect.height});
    }
    void popClip() override { add("popClip"); }
    void setFont(unsigned int* font, int size, float lineHeight) override {
        // Font handles do point at a number, unlike image handles, so it can be read here; a null
        // font is recorded as 0.
        add("setFont", {float(font ? *font : 0), float(size), lineHeight});
    }
    void drawText(float x, float y, const char* text) override {
        add("drawText", {x, y});
        // The text follows a second colon, as in "drawText:1,2:abc", since add takes numbers and
        // no strings.
        ops.back() += std::string(":") + text;
    }
    void drawImage(unsigned long long image, const tovri::position& dst, const tovri::matrix&,
                   const tovri::position& src, const tovri::size& size, const tovri::BorderRadiuses& radii,
                   bool underMatrix) override {
        // The first number is the name of the image or frame buffer, followed by target, source
        // and size. Of the radii just the horizontal top left one is kept, and the matrix shows
        // through the final 0 or 1 alone.
        add("drawImage", {float(nameOf(image)), dst.x, dst.y, dst.width, dst.height, src.x, src.y, src.width,
                          src.height, size.width, size.height, radii.topLeft.x, float(underMatrix)});
    }
};

} // namespace canvastest
