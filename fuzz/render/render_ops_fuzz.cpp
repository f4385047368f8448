// Drives the built-in render through the drawing interface with operations and values read from the input:
// every float is four raw bytes (NaN, infinities and huge values included), text is raw bytes, handles may be
// stale. Small frames on the CPU device, at most 96 operations each: two renders are given the same operations
// twice, one keeping its box drawings from the first paint for the second, the other building each paint afresh
// and drawing it whole; their frames must be the same bytes (a difference aborts).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/metal/mtvr.h"
#include "tvr/FontMgr.h"
#include "tvr/render/metal/TwMetalRender.h"

namespace {

// Cursor over the input bytes. It is a plain copyable value, so handing it over by value lets
// another paint read the same operations from the same point without touching the caller's
// position.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        // Reading past the end gives zeros instead of failing, so an operation cut short by the
        // end of the input still gets all its values.
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    float f32() {
        uint32_t bits = 0;
        // The first byte is the lowest, whatever the machine's byte order: 00 00 80 3F builds
        // 0x3F800000, which is 1.0.
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // A coordinate-like value: usually small, sometimes the raw float.
    float coord() {
        // Values 0 to 199 give whole numbers from -40 to 159, so 40 means 0; 200 to 255 take four
        // more bytes as a raw float. At the end of the input this yields -40, not 0.
        const uint8_t kind = byte();
        if (kind < 200)
            return float(int(kind) - 40);
        return f32();
    }
    unsigned u8() { return byte(); }
    tovri::color colour() {
        tovri::color c;
        c.r = byte();
        c.g = byte();
        c.b = byte();
        c.a = byte();
        return c;
    }
    // A braced list is evaluated left to right, so the four reads happen in a fixed order.
    tovri::position rect() { return {coord(), coord(), coord(), coord()}; }
    tovri::matrix mat() {
        tovri::matrix m;
        // An even byte leaves the default matrix and reads nothing more. The division by 16 brings
        // the small coordinates down to factors between -2.5 and 9.9375.
        if (byte() & 1) {
            m.a = coord() / 16;
            m.b = coord() / 16;
            m.c = coord() / 16;
            m.d = coord() / 16;
            m.tx = coord();
            m.ty = coord();
        }
        return m;
    }
    tovri::BorderRadiuses radii() {
        tovri::BorderRadiuses r;
        if (byte() & 1) {
            r.topLeft.x = coord();
            r.topRight.x = coord();
            r.bottomRight.x = coord();
            r.bottomLeft.x = coord();
        }
        return r;
    }
    std::string text() {
        const size_t len = byte() % 48;
        std::string s;
        // The test of n matters because byte() gives zeros after the end, which would otherwise
        // pad the string with spaces. Zero bytes become spaces since callers pass c_str(), where a
        // zero would cut the text short.
        for (size_t i = 0; i < len && n > 0; ++i) {
            const char c = char(byte());
            s.push_back(c == 0 ? ' ' : c);
        }
        return s;
    }
};

TwMetalRenderMgr* manager() {
    // Built on the first call and kept for the life of the process, so all inputs share one
    // manager. The font paths and defaults are set before the manager is constructed.
    static TwMetalRenderMgr* mgr = [] {
        const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "tw-render-fuzz";
        std::filesystem::create_directories(tmp / ".cache");
        tovri::FontMgr::setWriteablePath(stringT(tmp.c_str()));
        tovri::FontMgr::StringList folders;
        folders.push_back(stringT("/usr/share/fonts/truetype/liberation2"));
        tovri::FontMgr::setSystemFontFolders(folders);
        tovri::FontMgr::setSystemFontParam(true, false);
        tovri::FontMgr::setDefaultFontName("Liberation Sans");
        return new TwMetalRenderMgr();
    }();
    return mgr;
}

// Images and fonts a render made, kept from paint to paint.
struct Handles {
    // Each render has its own lists. Both renders get the same operations, so an index picks the
    // matching handle on either side even though the pointers differ.
    std::vector<unsigned int*> images, fonts;
};

// One paint of the operations of in; the n-th operation goes nowhere when bit n % 8 of skip is set (its values are
// read all the same), so that the drawings after it meet other clips, transforms, images and fonts.
void paintOps(tovri::IHostDraw& render, Reader in, Handles& handles, unsigned skip) {
    // The bare interface object takes the skipped calls. What it returns from createImage or
    // createFont is put in the lists like a real handle.
    tovri::IHostDraw nowhere;
    std::vector<unsigned int*>& images = handles.images;
    std::vector<unsigned int*>& fonts = handles.fonts;
    // These count operations read, including those sent to nowhere, so the limits are reached at
    // the same operation in both renders.
    int clips = 0, states = 0, ops = 0;
    // 256 bytes; the first two pixels are coloured and the rest are zero.
    const unsigned char imagePixels[8 * 8 * 4] = {200, 10, 10, 255, 10, 200, 10, 128};
    auto pick = [&](std::vector<unsigned int*>& list) -> unsigned int* {
        // With three handles, 7 picks index 1. An empty list or 255 gives a made-up address
        // instead: 0 becomes null and 255 becomes 2040, the same value for both renders.
        const uint8_t k = in.byte();
        if (list.empty() || k == 255)
            return reinterpret_cast<unsigned int*>(uintptr_t(k) * 8); // null or a stale pointer
        return list[k % list.size()];
    };
    render.onPrePaint();
    while (!in.empty() && ops < 96) {
        // The bit is chosen before ops is raised. With skip 5 (binary 101), operations 0, 2, 8 and
        // 10 are among those that go nowhere.
        tovri::IHostDraw& d = (skip >> (ops % 8)) & 1 ? nowhere : render;
        ++ops;
        // Read for every operation, even those without a border or line, so each one starts with a
        // style byte and then a selector byte.
        const tovri::BorderStyle style = tovri::BorderStyle(in.byte() % 10);
        switch (in.byte() % 28) {
        case 0:
            // C++ does not fix the order in which call arguments are evaluated. Both renders run
            // this same compiled call, so they still get equal values.
            d.fillBackgroundRect(0, in.mat(), in.rect(), in.colour(), in.radii());
            break;
        case 1: {
            const tovri::matrix m = in.mat();
            const tovri::position box = in.rect();
            // Widths and colours are read into arrays first, which ties each value to its side in
            // a fixed order.
            const unsigned w[4] = {in.u8() % 12, in.u8() % 12, in.u8() % 12, in.u8() % 12};
            const tovri::color c[4] = {in.colour(), in.colour(), in.colour(), in.colour()};
            d.drawBorderRect(0, m, box, w[0], style, c[0], w[1], style, c[1], w[2], style, c[2], w[3], style, c[3],
                             in.radii());
            break;
        }
        case 2: {
            unsigned int* img = pick(images);
            const tovri::matrix m = in.mat();
            const tovri::position dst = in.rect(), src = in.rect();
            tovri::ImageSlice slice;
            slice.repeat = tovri::border_image_repeat(in.byte() % 3);
            slice.model = in.byte() % 2;
            // Slice edges reach 19 while the images set up here are at most 9 by 9, so the slices
            // can overlap or pass the picture's edges.
            slice.left = int(in.byte() % 20);
            slice.top = int(in.byte() % 20);
            slice.right = int(in.byte() % 20);
            slice.bottom = int(in.byte() % 20);
            d.drawBorderImage(0, img, m, dst, src, tovri::BackgroundRepeat_noRepeat, tovri::BackgroundAttachment_fixed,
                              slice, in.colour(), in.radii());
            break;
        }
        case 3: {
            const tovri::matrix m = in.mat();
            const tovri::point a{in.coord(), in.coord()}, b{in.coord(), in.coord()};
            d.drawContentLine(0, m, in.u8() % 16, style, in.colour(), a, b);
            break;
        }
        case 4:
            if (clips < 8) {
                d.pushClip(0, in.mat(), in.rect());
                ++clips;
            }
            break;
        case 5:
            if (clips > 0) {
                d.popClip();
                --clips;
            }
            break;
        case 6:
            // The new image has no pixels until a later operation picks it for initImageByRawData,
            // so drawings can meet an empty one.
            images.push_back(d.createImage("fuzz"));
            break;
        case 7: {
            unsigned int* img = pick(images);
            const int w = in.byte() % 10, h = in.byte() % 10;
            // The last value is 0 to 255 and stays within imagePixels, but it need not cover the
            // size asked for: 9 * 9 * 4 is 324 bytes.
            d.initImageByRawData(img, w, h, in.byte(), tovri::EPixelFormat_RGBA8, imagePixels, in.byte() % 257);
            break;
        }
        case 8: {
            unsigned int* img = pick(images);
            d.updateImageByRawData(img, tovri::EPixelFormat_RGBA8, imagePixels, in.byte() % 257);
            tovri::size sz;
            d.getImageSize(img, sz);
            break;
        }
        case 9: {
            unsigned int* img = pick(images);
            // When the delete is refused, the handle stays listed and later operations can pick it
            // again.
            if (d.delImage(img))
                images.erase(std::find(images.begin(), images.end(), img));
            break;
        }
        case 10: {
            tovri::FontMetrics metrics;
            // Runs from -8 to 247, so zero and negative font sizes are tried too.
            const int fontSize = int(in.byte()) - 8;
            fonts.push_back(d.createFont(in.byte() & 1 ? "Liberation Sans" : "Nope", fontSize, int(in.byte()) * 4, 0,
                                         tovri::font_style(in.byte() & 1), &metrics));
            break;
        }
        case 11: {
            unsigned int* font = pick(fonts);
            const tovri::matrix m = in.mat();
            const std::string s = in.text();
            d.drawContentText(0, font, m, s.c_str(), in.colour(), in.rect(), in.coord(), 0);
            break;
        }
        case 12: {
            unsigned int* font = pick(fonts);
            const std::string s = in.text();
            d.textWidth(s.c_str(), font);
            // Three bytes reach 0xFFFFFF, well past the last Unicode code point, 0x10FFFF.
            d.charWidth(uint32_t(in.byte()) | uint32_t(in.byte()) << 8 | uint32_t(in.byte()) << 16, font);
            break;
        }
        case 13: {
            unsigned int* font = pick(fonts);
            d.delFont(font);
            // The handle may be made up and absent from the list, hence the check before erasing.
            auto it = std::find(fonts.begin(), fonts.end(), font);
            if (it != fonts.end())
                fonts.erase(it);
            break;
        }
        case 14:
            d.beginPath();
            break;
        case 15:
            d.moveTo({in.coord(), in.coord()});
            break;
        case 16:
            d.lineTo({in.coord(), in.coord()});
            break;
        case 17:
            d.bezierCurveTo(in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord());
            break;
        case 18:
            d.arc(in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.byte() & 1);
            break;
        case 19:
            d.arcTo(in.coord(), in.coord(), in.coord(), in.coord(), in.coord());
            break;
        case 20:
            d.rect(in.coord(), in.coord(), in.coord(), in.coord());
            break;
        case 21:
            d.setStrokeWidth(in.coord());
            d.setLineCap(in.byte() % 5);
            d.setLineJoin(in.byte() % 5);
            d.stroke();
            break;
        case 22:
            d.setFillStyle(in.coord(), in.coord(), in.coord(), in.coord());
            d.fill();
            break;
        case 23:
            // Saves until 16 states are open; from then on the depth swings between 15 and 16.
            if (states < 16) {
                d.save();
                ++states;
            } else {
                d.restore();
                --states;
            }
            break;
        case 24:
            d.scale(in.coord() / 16, in.coord() / 16);
            d.translate(in.coord(), in.coord());
            d.rotate(in.coord());
            if (in.byte() & 1)
                d.setTransform(in.coord() / 16, in.coord() / 16, in.coord() / 16, in.coord() / 16, in.coord(),
                               in.coord());
            break;
        case 25: {
            // The handle as createImage gave it, or a stale or unknown one.
            unsigned int* img = pick(images);
            d.drawImage((unsigned long long)reinterpret_cast<uintptr_t>(img), in.rect(), tovri::matrix(), in.rect(),
                        {in.coord(), in.coord()}, in.radii(), in.byte() & 1);
            break;
        }
        case 26:
            d.clearRect(0, in.rect(), in.colour());
            d.fillRect(0, in.rect(), in.colour());
            d.strokeRect(0, in.rect());
            break;
        default: {
            unsigned int* font = pick(fonts);
            d.setFont(font, int(in.byte()), in.coord());
            const std::string s = in.text();
            d.drawText(in.coord(), in.coord(), s.c_str());
            break;
        }
        }
    }
    // Clips still open are closed on the render itself, never on nowhere, before the paint ends.
    while (clips-- > 0)
        render.popClip();
    render.onEndPaint(0);
}

} // namespace

// The first byte sets the pixel ratio, the second the operations left out of the middle paint, and
// the rest are the operations. Both sides then paint three times, and their pixels are compared
// after each paint.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int ratio = 1 + (in.byte() & 1);
    // The layer points into pixels, so that vector must not be resized once the layer is set.
    struct Side {
        std::vector<unsigned char> pixels;
        MTVRlayer layer{};
        TwMetalRender* render = nullptr;
        Handles handles;
    };
    Side sides[2];
    TwMetalRenderMgr* mgr = manager();
    for (Side& side : sides) {
        side.pixels.assign(size_t(48 * ratio) * (32 * ratio) * 4, 0);
        // The last value is the row length in bytes: 192 at ratio 1, 384 at ratio 2. The render
        // itself is created with the unscaled 48 by 32.
        side.layer = MTVRlayer{side.pixels.data(), 48 * ratio, 32 * ratio, 48 * ratio * 4};
        tovri::TwViewDeviceParam param;
        param.renderType = 0x40;
        param.scale = float(ratio);
        param.layer = &side.layer;
        side.render = static_cast<TwMetalRender*>(mgr->createRender(1, &param, 48, 32));
    }
    // The operations whole, then some left out, then whole again.
    const unsigned skips[3] = {0u, in.byte() | 1u, 0u};
    for (int paint = 0; paint < 3; ++paint) {
        // Only the second side is told to redraw everything, and before each paint; the first is
        // left to reuse what it kept. Without this call, both sides would take the same path and
        // the comparison would prove little.
        sides[1].render->repaintAll();
        for (Side& side : sides) {
            // The reader is copied, so each paint of each side starts at the third input byte. The
            // handles are passed by reference and pile up over the three paints.
            paintOps(*side.render, in, side.handles, skips[paint]);
            side.render->renderFrame();
        }
        // Compared only after both sides have rendered the frame; one differing byte is enough to
        // stop.
        if (sides[0].pixels != sides[1].pixels) {
            std::fprintf(stderr, "paint %d: the frame with kept drawings differs from the one built afresh\n", paint);
            abort();
        }
    }
    // Handles are given back while their render still exists. The render must then be destroyed,
    // as the manager outlives this input and would otherwise gather two more with each run.
    for (Side& side : sides) {
        for (unsigned int* img : side.handles.images)
            side.render->delImage(img);
        for (unsigned int* font : side.handles.fonts)
            side.render->delFont(font);
        mgr->destroyRender(side.render);
    }
    return 0;
}
