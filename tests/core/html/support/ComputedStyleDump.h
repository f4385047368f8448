#pragma once
// A text dump of what the style passes computed for each box of a tree, and where layout put it: two dumps of the
// same tree are equal when every box's computed values are.

#include <cstdio>
#include <string>

#include "core/html/css/H5CssLength.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/style/H5BackGround.h"

namespace styledump {

inline void appendLength(std::string& out, const char* name, const tovri::H5CssLength& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s=%g/%d/%d", name, double(v.value()), v.unit(), v.isKeyword() ? 1 : 0);
    out += buf;
}

// Everything the style passes computed for one box, and where layout put it (unless rects is false); the box is
// named by its id.
inline std::string describe(tovri::H5ElementTag& e, bool rects = true) {
    using namespace tovri;
    const H5CSSStyles& s = e.getComputedStyles();
    std::string out = e.getAttr("id", "");
    char buf[320];
    const FontItem* font = e.getFont();
    const position r = rects ? e.getLayoutRectangle() : position{};
    std::snprintf(buf, sizeof buf,
                  " pos=%d vis=%d z=%d color=%08x opacity=%g font=%d/%d/%d/%u ws=%d overflow=%d display=%d"
                  " dir=%d grow=%g shrink=%g pe=%d layer=%d tt=%d shadow=%d/%d/%g/%08x rect=%g,%g,%g,%g",
                  int(s.position), int(s.visibility), int(s.zIndex), unsigned(s.color.toARGB()), double(s.opacity),
                  e.getFontSize(), font->weight, int(font->style), font->decoration, int(e.getWhiteSpace()),
                  int(e.getOverflow()), int(e.getDisplay()), int(e.getFlexDirection()), double(e.getItemGrow()),
                  double(e.getItemShrink()), int(e.getPointerEvents()), int(e.getRenderLayer()), e.getTextTransform(),
                  s.textShadow.x, s.textShadow.y, double(s.textShadow.blur), unsigned(s.textShadow.color.toARGB()),
                  double(r.x), double(r.y), double(r.width), double(r.height));
    out += buf;
    appendLength(out, "w", s.width);
    appendLength(out, "h", s.height);
    appendLength(out, "minw", s.minWidth);
    appendLength(out, "minh", s.minHeight);
    appendLength(out, "maxw", s.maxWidth);
    appendLength(out, "maxh", s.maxHeight);
    const H5CssLength* offsets[] = {&s.offsets.left, &s.offsets.top, &s.offsets.right, &s.offsets.bottom};
    const H5CssLength* margins[] = {&s.margins.left, &s.margins.right, &s.margins.top, &s.margins.bottom};
    const H5CssLength* paddings[] = {&s.paddings.left, &s.paddings.right, &s.paddings.top, &s.paddings.bottom};
    for (const H5CssLength* v : offsets)
        appendLength(out, "off", *v);
    for (const H5CssLength* v : margins)
        appendLength(out, "m", *v);
    for (const H5CssLength* v : paddings)
        appendLength(out, "p", *v);
    std::snprintf(buf, sizeof buf, " flex=%d/%d/%d/%d/%d/%g/%g", int(e.mJustifyContent), int(e.mAlignItems),
                  int(e.mAlignContent), int(e.mFlexWrap), int(e.mAlignSelf), double(e.getAspectRatio()),
                  double(e.getFlex()));
    out += buf;
    appendLength(out, "basis", e.getItemBasis());
    if (s.background) {
        std::snprintf(buf, sizeof buf, " bg=%08x", unsigned(s.background->mColor.toARGB()));
        out += buf;
    }
    if (const H5CssBorders* b = s.borders)
        for (const auto& side : b->sides) {
            appendLength(out, "bw", side.width);
            std::snprintf(buf, sizeof buf, "/%d/%08x", int(side.style), unsigned(side.color.toARGB()));
            out += buf;
        }
    return out;
}

// Every box of the subtree of e in tree order, one line each; a text node gives its painted text and place.
inline void describeTree(tovri::H5Element& e, std::string& out, bool rects = true) {
    using namespace tovri;
    if (e.getType() & H5Element::kTypeText) {
        const position r = rects ? e.getLayoutRectangle() : position{};
        char buf[160];
        std::snprintf(buf, sizeof buf, "  text \"%s\" rect=%g,%g,%g,%g\n",
                      static_cast<H5ElementText&>(e).getPaintText().c_str(), double(r.x), double(r.y), double(r.width),
                      double(r.height));
        out += buf;
        return;
    }
    if (!(e.getType() & H5Element::kTypeBox))
        return;
    out += describe(static_cast<H5ElementTag&>(e), rects);
    out += '\n';
    for (int i = 0; i < e.getChildrenCount(); ++i)
        if (ObjectPtr<H5Element> c = e.getChild(i))
            describeTree(*c, out, rects);
}

} // namespace styledump
