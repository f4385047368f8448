/*
 * Turns painting into a list of Call records that a test can search or compare as text. The
 * fixture gives its window a recording draw interface, and builds a tree by hand from boxes whose
 * inline styles are parsed from strings. A test adds or restyles boxes, runs frame so that styles
 * and layout are brought up to date, then calls paint and reads draw.calls through of or trace.
 * Adding and restyling only mark a box dirty, so paint without a frame in between does not see
 * their computed result.
 */
#pragma once
// Painting tests: a drawing interface that records every box and text call, and a window with a document whose
// boxes take their styles from inline declarations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../../support/DocumentFrame.h"
#include "common/private/BxUtil.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"

namespace painttest {

using namespace tovri;

// One recorded drawing call.
struct Call {
    // Decides which of the fields below carry data: each drawing method fills just the ones it has
    // values for, and the rest keep their defaults.
    std::string kind; // bg, border, text, line, clip, popClip, group, popGroup, layer, popLayer
    unsigned int layer = 0;
    matrix m;
    position rect;
    color c;
    BorderRadiuses radii;
    unsigned widths[4] = {0, 0, 0, 0}; // left, right, top, bottom
    color sides[4];
    std::string text;
    float blur = 0.0f;
    point from, to;
    unsigned thickness = 0;
    int style = 0;
    unsigned int* font = nullptr;
};

// Appends one Call per drawing, push or pop call, in the order they arrive, so nesting can be
// checked from the sequence alone.
struct RecordingDraw : IHostDraw {
    std::vector<Call> calls;
    int charWidthCalls = 0;
    // Records a call that has no layer argument. Its layer stays 0, so of finds it only when no
    // layer is asked for.
    void mark(const char* kind) {
        Call k;
        k.kind = kind;
        calls.push_back(k);
    }
    // Advance of code point c: 5 + c % 4.
    float charWidth(unsigned int c, unsigned int*) override {
        ++charWidthCalls;
        // Gives 5 to 8 units whatever the font, so a test can work out line widths by hand: 'A' is
        // 65, 65 % 4 is 1, and its advance is 6.
        return 5.0f + float(c % 4);
    }
    void fillBackgroundRect(unsigned int layer, const matrix& m, const position& rect, const color& c,
                            const BorderRadiuses& radii) override {
        Call k;
        k.kind = "bg";
        k.layer = layer;
        k.m = m;
        k.rect = rect;
        k.c = c;
        k.radii = radii;
        calls.push_back(k);
    }
    void drawBorderRect(unsigned int layer, const matrix& m, const position& box, unsigned int lw, BorderStyle ls,
                        const color& lc, unsigned int rw, BorderStyle, const color& rc, unsigned int tw, BorderStyle,
                        const color& tc, unsigned int bw, BorderStyle, const color& bc,
                        const BorderRadiuses& radii) override {
        Call k;
        k.kind = "border";
        k.layer = layer;
        k.m = m;
        k.rect = box;
        k.radii = radii;
        k.widths[0] = lw;
        k.widths[1] = rw;
        k.widths[2] = tw;
        k.widths[3] = bw;
        k.sides[0] = lc;
        k.sides[1] = rc;
        k.sides[2] = tc;
        k.sides[3] = bc;
        // Only the left side's style is kept; the other three sides are told apart by width and
        // colour alone.
        k.style = ls;
        calls.push_back(k);
    }
    void drawContentText(unsigned int layer, unsigned int* font, const matrix& m, const char* utf8, const color& c,
                         const position& box, float blur, float) override {
        Call k;
        k.kind = "text";
        k.layer = layer;
        k.font = font;
        k.m = m;
        // A null text is stored as an empty string, since std::string cannot be built from null.
        k.text = utf8 ? utf8 : "";
        k.c = c;
        k.rect = box;
        k.blur = blur;
        calls.push_back(k);
    }
    void drawContentLine(unsigned int layer, const matrix& m, unsigned int width, BorderStyle style, const color& c,
                         const point& from, const point& to) override {
        Call k;
        k.kind = "line";
        k.layer = layer;
        k.m = m;
        k.thickness = width;
        k.style = style;
        k.c = c;
        k.from = from;
        k.to = to;
        calls.push_back(k);
    }
    void pushClip(unsigned int layer, const ClipRegion& region) override {
        Call k;
        k.kind = "clip";
        k.layer = layer;
        // For a clip, m and rect come from the region itself; nothing else of the region is
        // recorded.
        k.m = region.transform;
        k.rect = region.rect;
        calls.push_back(k);
    }
    void popClip() override { mark("popClip"); }
    void pushGroup(unsigned int layer, const matrix& m, const size& sz) override {
        Call k;
        k.kind = "group";
        k.layer = layer;
        k.m = m;
        // Only a size is passed in, so the rect starts at 0,0 and its place has to be read from m.
        k.rect = position{0, 0, sz.width, sz.height};
        calls.push_back(k);
    }
    void popGroup() override { mark("popGroup"); }
    void pushRenderLayer(unsigned int layer, const matrix& m, const size& sz) override {
        Call k;
        k.kind = "layer";
        k.layer = layer;
        k.m = m;
        k.rect = position{0, 0, sz.width, sz.height};
        calls.push_back(k);
    }
    void popRenderLayer() override { mark("popLayer"); }

    // Layer 0 stands for every layer. The result holds copies, so it stays valid after the next
    // paint clears calls.
    std::vector<Call> of(const std::string& kind, unsigned int layer = 0) const {
        std::vector<Call> out;
        for (const Call& k : calls)
            if (k.kind == kind && (layer == 0 || k.layer == layer))
                out.push_back(k);
        return out;
    }
    // The kinds in order, with the layers given names by the test.
    std::string trace(const std::vector<std::pair<unsigned int, std::string>>& names) const {
        // Each call gives its kind, a colon and name if its layer is listed, and a space, the last
        // one included. With layer 12 named "a", a background on 12 followed by a popClip reads
        // "bg:a popClip ". If a layer is listed twice, the later name wins.
        std::string out;
        for (const Call& k : calls) {
            std::string who;
            for (const auto& n : names)
                if (n.first == k.layer)
                    who = n.second;
            out += k.kind + (who.empty() ? "" : ":" + who) + " ";
        }
        return out;
    }
};

// A box whose font the test may set (its layout-style pass sets it again).
class Box : public H5ElementTag {
public:
    explicit Box(H5Document* doc, const char* tag = "div") : H5ElementTag(doc, tag) {}
    void setFont(const FontItem& font) { record().font = font; }
};

// A text field: it lays its text children out itself.
class TextField : public Box {
public:
    explicit TextField(H5Document* doc) : Box(doc, "text") { needMeasure(); }
    uint32_t getType() const override { return kTypeTextField | kTypeBox | kTypeNode; }
    // Measured as a whole: the children's nodes do not hang under its own.
    void appendLayout(H5CssLayout*) override { setDirty(element_dirty_layout_styles); }
    void insertLayout(H5CssLayout*, H5CssLayout*) override { setDirty(element_dirty_layout_styles); }
};

// A body: never treated as fixed.
class Body : public Box {
public:
    explicit Body(H5Document* doc) : Box(doc, "body") {}
    uint32_t getType() const override { return kTypeBody | kTypeBox | kTypeNode; }
};

class PaintFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
        // Static, so the count runs on across the tests of one process and each fixture's window
        // gets an id of its own, from 4101 up.
        static int sId = 4100;
        window = new H5Window(++sId);
        window->initWindow(kWidth, kHeight, &draw, nullptr);
        doc = new H5Document(window.get());
        doc->setSize(kWidth, kHeight);
        // The root has no parent, so add leaves it detached and setRoot ties it to the document.
        root = add(nullptr, "width:800px;height:600px;visibility:visible", "html");
        doc->setRoot(root.get());
    }
    void TearDown() override {
        // Released in the reverse order of creation: boxes were built on the document's raw
        // pointer, and the document on the window's.
        root = nullptr;
        doc = nullptr;
        window = nullptr;
        hf_setMainThreadID();
    }

    ObjectPtr<Box> add(H5ElementTag* parent, const char* style, const char* tag = "div") {
        ObjectPtr<Box> e(new Box(doc.get(), tag));
        e->getInlineStyle().parse(style, nullptr);
        if (parent)
            parent->appendChild(e.get());
        // Both bits are set because a declaration may affect layout, rendering or both; the next
        // frame then works out the two anew.
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        return e;
    }
    ObjectPtr<Body> addBody(const char* style) {
        ObjectPtr<Body> e(new Body(doc.get()));
        e->getInlineStyle().parse(style, nullptr);
        root->appendChild(e.get());
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        doc->setBody(e.get());
        return e;
    }
    // With a null parent the node stays outside the tree, held by the returned pointer.
    ObjectPtr<H5ElementText> text(H5ElementTag* parent, const char* t) {
        ObjectPtr<H5ElementText> e(new H5ElementText(t, doc.get()));
        if (parent)
            parent->appendChild(e.get());
        return e;
    }
    static void restyle(H5ElementTag* e, const char* style) {
        // Clearing first makes style a replacement, not an addition: a box made with "width:10px"
        // and restyled with "height:5px" no longer declares a width.
        e->getInlineStyle().clear();
        e->getRuleStyle().clear();
        e->getInlineStyle().parse(style, nullptr);
        e->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    }

    // One frame as the document runs it: update from the root, animate, layout against the document size.
    bool frame() { return docframe::runFrame(root.get(), kWidth, kHeight); }
    // The document's two passes over the root; answers the root's paint result.
    bool paint(bool paintAll = false) {
        // Leaves only this paint's calls in the record; charWidthCalls is not reset and keeps
        // adding up.
        draw.calls.clear();
        doc->clearFixedElements();
        H5Element::ElementPaintArg arg;
        arg.area = position{0.0f, 0.0f, float(kWidth), float(kHeight)};
        arg.pass = 1;
        arg.paintAll = paintAll;
        arg.inheritedVisibility = root->getVisibility(false);
        const bool painted = root->paint(&arg);
        // The second pass walks the test's own fixedBoxes list, whose raw pointers must still be
        // alive. Its paint results are dropped, so the answer tells about the root pass only.
        arg.pass = 2;
        for (H5ElementTag* fixed : fixedBoxes)
            fixed->paint(&arg);
        return painted;
    }
    // Cast to the type of Call::layer, for use as the layer given to of or trace.
    static unsigned int id(H5Element* e) { return unsigned(e->getObjectID()); }

    // Declared before window, so it is destroyed after it, and the pointer given to initWindow
    // stays good for the window's whole life in the fixture.
    RecordingDraw draw;
    ObjectPtr<H5Window> window;
    ObjectPtr<H5Document> doc;
    ObjectPtr<Box> root;
    // Fixed boxes the test paints in the second pass, in order.
    std::vector<H5ElementTag*> fixedBoxes;
};

} // namespace painttest
