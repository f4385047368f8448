#pragma once
// One fuzz input through the rich text element's line layout, painting and hit testing. The first eight bytes set
// the available width (including NaN, the infinities, 0 and negative widths), the line clamp, the letter spacing,
// the alignment, the direction, the word breaking, the vertical alignment and the line height; the rest is page
// text, cut into text nodes by the byte 0x01, nested spans by 0x02 and line-break elements by 0x03. The drawing
// interface aborts on a non-finite number or a text that is not whole UTF-8. The answer, asserted by the seed
// replay test: 1 + the number of atoms + 1000 × the number of line heights + 1000000 × the text calls.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/private/UString.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

namespace tovri::fuzz {

namespace textfield {

inline bool wholeUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0)
            return false;
        ++p;
        for (int i = 0; i < n; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

inline void check(bool ok) {
    if (!ok)
        abort();
}

inline bool finiteMatrix(const matrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}

inline bool finiteRect(const position& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Advances by code point (some zero, some wide); every text call is checked.
struct CheckingDraw : IHostDraw {
    unsigned int font = 0;
    size_t texts = 0;
    bool spacing = true;
    float charWidth(unsigned int c, unsigned int*) override { return c % 7 == 0 ? 0.0f : float(4 + c % 13); }
    unsigned int* createFont(const char*, int size, int, unsigned int, font_style, FontMetrics* out) override {
        if (out) {
            out->height = int16_t(size);
            out->ascent = int16_t(size * 3 / 4);
            out->descent = int16_t(-(size / 4));
        }
        return &font;
    }
    void queryCapability(Capability* out) override { out->reserved = spacing ? 1 : 0; }
    void drawContentText(unsigned int, unsigned int*, const matrix& m, const char* utf8, const color&,
                         const position& box, float blur, float extra) override {
        check(utf8 && wholeUtf8(utf8) && finiteMatrix(m) && finiteRect(box) && std::isfinite(blur) &&
              std::isfinite(extra));
        ++texts;
    }
    void drawContentLine(unsigned int, const matrix& m, unsigned int, BorderStyle, const color&, const point& a,
                         const point& b) override {
        check(finiteMatrix(m) && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y));
    }
};

struct World {
    CheckingDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    World() {
        hf_setMainThreadID();
        NameString::init();
        window = new H5Window(78);
        window->initWindow(400, 300, &draw, nullptr);
        doc = new H5Document(window.get());
    }
};

inline float widthOf(uint8_t b) {
    switch (b % 8) {
    case 0:
        return NAN;
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return 0.0f;
    case 4:
        return -float(b);
    default:
        return float(b) * 2.0f;
    }
}

} // namespace textfield

// Lays the input out, paints it and hit-tests a few points; answers as the header says.
inline size_t textFieldFuzzOne(const uint8_t* data, size_t size) {
    using namespace textfield;
    static World* world = new World();
    static unsigned inputs = 0;
    if (size < 8)
        return 0;
    // A fresh document now and then: each element leaves a handle in its document's size-change list.
    if (++inputs % 4096 == 0)
        world->doc = new H5Document(world->window.get());
    CheckingDraw& draw = world->draw;
    draw.texts = 0;
    draw.spacing = (data[1] & 0x80) == 0;
    const float width = widthOf(data[0]);
    static const char* const kAligns[] = {"left", "right", "center", "justify"};
    static const char* const kVAligns[] = {"top", "bottom", "middle", "baseline"};
    std::string style = "line-clamp:" + std::to_string(int(int8_t(data[1] << 1)) / 2) +
                        ";letter-spacing:" + std::to_string(int(int8_t(data[2]))) +
                        "px;text-align:" + kAligns[data[3] % 4] + ";direction:" + (data[4] & 1 ? "rtl" : "ltr") +
                        ";word-break:" + (data[5] & 1 ? "break-word" : "break-all") +
                        ";vertical-align:" + kVAligns[data[6] % 4] + ";line-height:" + std::to_string(data[7]) +
                        (data[7] & 1 ? "px" : "em") + (data[4] & 2 ? ";width:200px" : "") + ";padding:3px";

    H5Document* doc = world->doc.get();
    ObjectPtr<H5ElementTextField> field(new H5ElementTextField(doc));
    field->getInlineStyle().parse(style.c_str(), nullptr);
    field->parseLayoutStyles(true);
    field->parseRenderStyles(true);
    H5ElementTag* parent = field.get();
    std::string text;
    auto flush = [&]() {
        ObjectPtr<H5ElementText> node(new H5ElementText(text.c_str(), doc));
        parent->appendChild(node.get());
        text.clear();
    };
    for (size_t i = 8; i < size; ++i) {
        const char c = char(data[i]);
        if (c == 0x01) {
            flush();
        } else if (c == 0x02) {
            flush();
            ObjectPtr<H5ElementTag> span(new H5ElementTag(doc, "span"));
            parent->appendChild(span.get());
            parent = span.get();
        } else if (c == 0x03) {
            flush();
            ObjectPtr<H5ElementBR> br(new H5ElementBR(doc));
            parent->appendChild(br.get());
        } else if (c != 0) {
            text += c;
        }
    }
    flush();

    const size_t atomsBefore = field->layoutChildrenForEach(width, 0.0f).width >= 0.0f ? 1 : 0;
    check(atomsBefore == 1);
    for (const auto& a : field->getAtoms()) {
        check(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.width) && std::isfinite(a.height));
        check(a.line >= 1);
        if (a.text[0])
            check(wholeUtf8(a.text) && bxutil::Utf8Reader(a.text).getChar() != 0);
    }
    field->setLayoutRectangle(position{0.0f, 0.0f, 200.0f, 1000.0f});
    H5Element::ElementPaintArg arg;
    arg.area = position{0.0f, 0.0f, 400.0f, 300.0f};
    arg.inheritedVisibility = visibility_visible;
    field->paint(&arg);
    for (int p = 0; p < 4; ++p)
        field->getChildByPoint(p * 17, p * 9, 0);
    const size_t answer = 1 + field->getAtoms().size() + 1000 * field->getLineHeights().size() + 1000000 * draw.texts;
    field->clearRecursive();
    return answer;
}

} // namespace tovri::fuzz
