#pragma once
// One fuzz input through the CSS value and declaration parsers. The first byte picks the parser; the rest is the
// text, NUL bytes included where a parser takes a view. Used by the libFuzzer program and by the seed replay test,
// which asserts the answer: the number of declarations of a parsed block plus 1000 for each important one (0 for the
// other parsers).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzRepeat.h"
#include "core/html/css/H5CssGradient.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"
#include "core/html/css/TextShadow.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/CssBorderImage.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri::fuzz {

// A box whose cascaded block is one parsed block, for the background readers: no units but pixels, no images.
struct BlockBox : IH5StyledBox {
    const H5Style& block;
    explicit BlockBox(const H5Style& b) : block(b) {}
    const char* getStyleProperty(const NameString& name, bool, const char* fallback) override {
        const H5PropertyValue* v = block.find(name);
        return v ? v->text.c_str() : fallback;
    }
    int getFontSize() const override { return 16; }
    int cvtUnits(H5CssLength&, int, int) override { return 0; }
    float getOpacity() const override { return 0.5f; }
    bool hasBorders() const override { return false; }
    BorderRadiuses calcBorderRadii(int, int) const override { return BorderRadiuses(); }
    bool loadImage(const stringT&, ObjectPtr<ImageHandler>&) override { return false; }
};

// The block's background read as a box's and resolved for a few boxes, every layer with it.
inline void readBackground(const H5Style& block) {
    BlockBox box(block);
    BackGround* background = nullptr;
    parseBackground(box, background);
    if (!background)
        return;
    for (const float side : {0.0f, 3.0f, 250.0f}) {
        BackGroundPaint paint;
        initBackgroundPaint(box, position{0.0f, 0.0f, side, side * 0.5f}, paint, background);
        if (background->mLayers)
            for (const BackGroundLayer& l : *background->mLayers)
                if (!l.gradient && !l.image)
                    __builtin_trap(); // a layer is kept only with an image
    }
    delete background;
}

inline size_t cssFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (NameString::init(), true);
    (void)sInited;
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view view(text);
    const char* c = text.c_str(); // stops at the first NUL, as engine texts do
    stringT s(c);

    switch (selector % 8) {
    case 0: {
        // With 0x10 the first line is repeated up to 64 KB before the rest, so that a parse slower than linear is
        // reported as a timeout.
        const std::string block = (selector & 0x10) ? amplified(text, 64 * 1024) : text;
        H5Style style;
        style.parse(std::string_view(block), (selector & 8) ? "http://host/dir/" : nullptr);
        H5Style copy(style);
        copy.combine(style);
        for (const auto& e : copy.properties)
            (void)e.second.text.size();
        readBackground(style);
        size_t answer = style.size();
        for (const auto& e : style.properties)
            answer += e.second.important ? 1000 : 0;
        return answer;
    }
    case 1: {
        // Every shorthand the block expands, with the text as its value.
        static const NameString* const kNames[] = {
            &NSBackground,    &NSBackgroundImage,  &NSBorderSpacing,       &NSOutline,      &NSBorder,
            &NSBorderLeft,    &NSBorderTop,        &NSBorderTopLeftRadius, &NSBorderRadius, &NSBorderRadiusX,
            &NSBorderRadiusY, &NSBorderImage,      &NSBorderImageSlice,    &NSMargin,       &NSPadding,
            &NSBorderWidth,   &NSBorderStyle,      &NSBorderColor,         &NSFont,         &NSAnimation,
            &NSTransition,    &NSDisplayTransition};
        H5Style style;
        const NameString& name = *kNames[(selector >> 3) % (sizeof(kNames) / sizeof(kNames[0]))];
        style.addProperty(name, c, "base/", (selector & 0x80) != 0);
        readBackground(style);
        break;
    }
    case 2: {
        H5CssLength len;
        cssLengthFromView(len, view, "auto;cover;contain", selector >> 3);
        H5CssLength other;
        H5CssLength::create(other, s);
        (void)H5CssLength::interpolate(len, other, 0.5f);
        if (len.isCalc()) {
            // A formula resolves for any base, takes its relative units to pixels, and its text reads again.
            for (const float base : {0.0f, 1.0f, 640.0f, 1e30f, -5.0f})
                (void)len.resolve(base);
            CssUnitSizes sizes;
            sizes.viewportWidth = 800;
            sizes.viewportHeight = 600;
            float px = 0.0f;
            const int inPixels = cssFormulaInPixels(len.value(), sizes, &px);
            (void)cssFormulaPlus(len.value(), 3.0f);
            for (const float formula : {len.value(), float(inPixels)}) {
                const stringT written = cssFormulaText(formula);
                if (formula >= 0 && toView(written).find("e-") == std::string_view::npos &&
                    toView(written).find("e+") == std::string_view::npos && cssMixedLengthFormula(toView(written)) < 0)
                    __builtin_trap();
            }
        }
        len = other;
        break;
    }
    case 3: {
        H5CssAngle a;
        H5CssAngle::create(a, s);
        H5CssTime t;
        H5CssTime::create(t, s);
        (void)H5CssTime::isValid(s);
        H5CssNumber<float> f;
        H5CssNumber<float>::create(f, s);
        H5CssNumber<short> n;
        H5CssNumber<short>::create(n, s);
        (void)H5CssNumber<short>::interpolate(n, n, 0.3f);
        H5CssPosition p;
        H5CssPosition::create(p, s);
        H5CssVisibility v(1);
        H5CssVisibility::create(v, s);
        (void)cssIsFloatView(view);
        (void)H5CssTime::isValidView(view);
        (void)H5CssTime::fromView(view);
        (void)H5CssAngle::fromView(view);
        break;
    }
    case 4: {
        (void)webColorFromString(view);
        (void)webColorIsColor(view);
        break;
    }
    case 5: {
        TextShadow shadow = TextShadow::fromString(c);
        (void)shadow.isValid();
        break;
    }
    case 6: {
        CssBorderImage bi;
        bi.parseSlice(c);
        bi.parsePosition(c);
        break;
    }
    default: {
        // A gradient: read, written back (which must read again the same) and resolved for a few boxes.
        H5CssGradient g;
        if (cssParseGradient(view, g)) {
            // Written back, it reads again as the same text (but for tiny numbers, which the number text writes
            // with an exponent).
            const stringT written = cssGradientText(g);
            H5CssGradient again;
            if (toView(written).find("e-") == std::string_view::npos &&
                (!cssParseGradient(toView(written), again) || cssGradientText(again) != written))
                __builtin_trap();
            std::vector<GradientStop> stops;
            GradientGeometry geometry;
            for (const float side : {0.0f, 1.0f, 37.5f, 1e6f}) {
                cssResolveGradient(g, side, side * 0.5f, uint8_t(selector), stops, geometry);
                for (size_t i = 1; i < stops.size(); ++i)
                    if (!(stops[i].offset >= stops[i - 1].offset) && stops[i].offset == stops[i].offset)
                        __builtin_trap();
            }
        }
        stringT url;
        H5StyleSheet::parse_css_url(stringT(text.data(), (unsigned)text.size()), url);
        H5Style style;
        style.parseProperty(stringview(text.data(), (uint32_t)text.size()), nullptr);
        break;
    }
    }
    return 0;
}

} // namespace tovri::fuzz
