// Headless sample: lays a small page of boxes out with the flex kit, colours it with CSS colour texts and
// draws it with the built-in vector renderer on the CPU device into a PNG.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/html/WebColor.h"
#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

namespace {

struct Box {
    YGNodeRef node = nullptr;
    const char* background = nullptr;
    const char* border = nullptr;
    float radius = 0;
    const char* text = nullptr;
    const char* color = "black";
    float fontSize = 16;
    std::vector<Box*> children;
};

TVRcolor toTvr(const char* css) {
    tovri::WebColor c = tovri::webColorFromString(css);
    return tvrRGBA(c.r, c.g, c.b, c.a);
}

Box* makeBox(std::vector<Box>& pool, Box* parent) {
    pool.emplace_back();
    Box* b = &pool.back();
    b->node = YGNodeNew();
    if (parent) {
        YGNodeInsertChild(parent->node, b->node, parent->children.size());
        parent->children.push_back(b);
    }
    return b;
}

void paint(TVRcontext* vg, const Box* b, float ox, float oy, int font) {
    float x = ox + YGNodeLayoutGetLeft(b->node);
    float y = oy + YGNodeLayoutGetTop(b->node);
    float w = YGNodeLayoutGetWidth(b->node);
    float h = YGNodeLayoutGetHeight(b->node);
    if (b->background) {
        tvrBeginPath(vg);
        tvrRoundedRect(vg, x, y, w, h, b->radius);
        tvrFillColor(vg, toTvr(b->background));
        tvrFill(vg);
    }
    if (b->border) {
        tvrBeginPath(vg);
        tvrRoundedRect(vg, x + 0.5f, y + 0.5f, w - 1, h - 1, b->radius);
        tvrStrokeWidth(vg, 1);
        tvrStrokeColor(vg, toTvr(b->border));
        tvrStroke(vg);
    }
    if (b->text && font >= 0) {
        tvrFontFaceId(vg, font);
        tvrFontSize(vg, b->fontSize);
        tvrFillColor(vg, toTvr(b->color));
        tvrTextAlign(vg, TVR_ALIGN_LEFT | TVR_ALIGN_TOP);
        tvrTextBox(vg, x + YGNodeLayoutGetPadding(b->node, YGEdgeLeft), y + YGNodeLayoutGetPadding(b->node, YGEdgeTop),
                   w - YGNodeLayoutGetPadding(b->node, YGEdgeLeft) - YGNodeLayoutGetPadding(b->node, YGEdgeRight),
                   b->text, nullptr);
    }
    for (const Box* c : b->children)
        paint(vg, c, x, y, font);
}

} // namespace

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "sample.png";
    const char* fontPath = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const int width = 800, height = 600;
    const float ratio = 1.0f;

    std::vector<Box> pool;
    pool.reserve(32);
    Box* root = makeBox(pool, nullptr);
    root->background = "#f4f6fb";
    YGNodeStyleSetWidth(root->node, width);
    YGNodeStyleSetHeight(root->node, height);
    YGNodeStyleSetPadding(root->node, YGEdgeAll, 24);
    YGNodeStyleSetFlexDirection(root->node, YGFlexDirectionColumn);

    Box* header = makeBox(pool, root);
    header->background = "steelblue";
    header->radius = 12;
    header->text = "TwKit sample page";
    header->color = "white";
    header->fontSize = 32;
    YGNodeStyleSetHeight(header->node, 88);
    YGNodeStyleSetPadding(header->node, YGEdgeAll, 24);

    Box* row = makeBox(pool, root);
    YGNodeStyleSetFlexDirection(row->node, YGFlexDirectionRow);
    YGNodeStyleSetFlexGrow(row->node, 1);
    YGNodeStyleSetMargin(row->node, YGEdgeVertical, 16);

    const char* accents[] = {"tomato", "mediumseagreen", "rgb(120, 80, 200)"};
    const char* titles[] = {"Flexbox layout: three cards share the row, each grows to a third.",
                            "Vector renderer: rounded boxes, strokes and text on a CPU device.",
                            "CSS colours: named, hex and rgb() texts resolve to the same paint."};
    for (int i = 0; i < 3; ++i) {
        Box* card = makeBox(pool, row);
        card->background = "white";
        card->border = "lightgray";
        card->radius = 10;
        YGNodeStyleSetFlexGrow(card->node, 1);
        YGNodeStyleSetFlexBasis(card->node, 0);
        YGNodeStyleSetMargin(card->node, YGEdgeLeft, i > 0 ? 8 : 0);
        YGNodeStyleSetMargin(card->node, YGEdgeRight, i < 2 ? 8 : 0);
        YGNodeStyleSetPadding(card->node, YGEdgeAll, 16);
        Box* stripe = makeBox(pool, card);
        stripe->background = accents[i];
        stripe->radius = 4;
        YGNodeStyleSetHeight(stripe->node, 12);
        Box* body = makeBox(pool, card);
        body->text = titles[i];
        body->color = "#333";
        body->fontSize = 18;
        YGNodeStyleSetMargin(body->node, YGEdgeTop, 16);
        YGNodeStyleSetFlexGrow(body->node, 1);
    }

    Box* footer = makeBox(pool, root);
    footer->text = "Rendered headless by tools/twheadless.";
    footer->color = "slategray";
    footer->fontSize = 14;
    YGNodeStyleSetHeight(footer->node, 20);

    YGNodeCalculateLayout(root->node, width, height, YGDirectionLTR);

    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    MTVRlayer layer{pixels.data(), width, height, width * 4};
    TVRcontext* vg = tvrCreateMTL(&layer, MTVR_ANTIALIAS | MTVR_STENCIL_STROKES, ratio);
    if (!vg) {
        std::fprintf(stderr, "twheadless: could not create the renderer\n");
        return 1;
    }
    int font = tvrCreateFont(vg, "sans", fontPath);
    if (font < 0)
        std::fprintf(stderr, "twheadless: font %s not loaded; drawing without text\n", fontPath);
    mtvrClearWithColor(vg, tvrRGBA(255, 255, 255, 255));
    tvrBeginFrame(vg, width, height);
    paint(vg, root, 0, 0, font);
    tvrEndFrame(vg);
    int ok = mtvrWritePNG(vg, out);
    tvrDeleteMTL(vg);
    YGNodeFreeRecursive(root->node);
    if (!ok) {
        std::fprintf(stderr, "twheadless: could not write %s\n", out);
        return 1;
    }
    std::printf("twheadless: wrote %s (%dx%d)\n", out, width, height);
    return 0;
}
