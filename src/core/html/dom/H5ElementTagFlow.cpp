// Normal flow of standards-mode pages: which boxes are blocks of blocks, inline roots, inline boxes and atoms; the
// inline root's lines (measured for the flex kit, placed on its inline content after layout); collapsed margins of
// blocks in block flow; the client rectangles of line fragments.

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/dom/H5Document.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/H5FlowState.h"
#include "core/html/dom/H5PassLevel.h"
#include "core/html/style/H5CssLayout.h"

namespace tovri {

thread_local bool tFlowFloatsMoved = false;
thread_local FlowContexts tFlowContexts;
// The room of the line an atom is being laid out for (its percentages' base), NaN outside.
thread_local float tAtomOwnerWidth = NAN;

namespace {

H5ElementTag* asBox(H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

bool isBlockContainer(H5ElementTag::FlowDisplay d) {
    return d == H5ElementTag::kFlowBlock || d == H5ElementTag::kFlowListItem || d == H5ElementTag::kFlowInlineBlock ||
           d == H5ElementTag::kFlowRoot;
}

bool isAtomDisplay(H5ElementTag::FlowDisplay d) {
    return d == H5ElementTag::kFlowInlineBlock || d == H5ElementTag::kFlowInlineFlex;
}

// Absolute and fixed boxes, and floats.
bool outOfFlow(H5ElementTag& box) {
    return box.getComputedStyles().position != H5CssPosition::Relative || box.isPositionFixed() ||
           box.isAbsoluteAlone();
}

// Whether a child takes part in an inline formatting context (inline content), and whether it is a block.
enum class Level { kNone, kInline, kBlock };

Level levelOf(H5Element* c) {
    if (!c)
        return Level::kNone;
    // Text of white space alone is inline content too (its box is away in the kit's layout only).
    if (c->getType() & H5Element::kTypeText)
        return Level::kInline;
    if (c->getType() & H5Element::kTypeLineBreak)
        return Level::kInline;
    H5ElementTag* box = asBox(c);
    if (!box)
        return Level::kNone;
    const H5ElementTag::FlowDisplay d = box->getFlowDisplay();
    if (d == H5ElementTag::kFlowNone || box->getDisplay() == display_none)
        return Level::kNone;
    if (outOfFlow(*box))
        return Level::kBlock;
    if (d == H5ElementTag::kFlowInline) {
        // An inline box that holds a block is not inline content here (floats and absolute boxes in it are no
        // blocks of its own: they stand out of its lines).
        const int n = box->getChildrenCount();
        for (int i = 0; i < n; ++i) {
            H5Element* c = box->getChild(i).get();
            if (H5ElementTag* inner = asBox(c); inner && outOfFlow(*inner))
                continue;
            if (levelOf(c) == Level::kBlock)
                return Level::kBlock;
        }
        return Level::kInline;
    }
    return isAtomDisplay(d) ? Level::kInline : Level::kBlock;
}

void setPlaced(H5Element* e, bool placed) {
    if (e->isFlowPlaced() == placed)
        return;
    e->setFlowPlaced(placed);
    if (placed) {
        if (e->getLayout())
            e->getLayout()->detach();
    }
}

float lengthPx(const char* text, float fontSize, float base, float fallback) {
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text)
        return fallback;
    if (std::strncmp(end, "em", 2) == 0)
        return v * fontSize;
    if (*end == '%')
        return v * base / 100.0f;
    return v;
}

class WindowMeasurer : public flow::TextMeasurer {
public:
    explicit WindowMeasurer(H5Window* window) : mWindow(window) {}
    float advance(const void* font, uint32_t codePoint) override {
        const FontItem* f = static_cast<const FontItem*>(font);
        // No usable font yet: a square per code point, as text nodes measure then.
        if (!f || !f->font)
            return f ? float(f->size) : 0.0f;
        short descent = 0;
        return H5ElementText::charSize(mWindow, codePoint, static_cast<const FontItem*>(font), descent).width;
    }
    bool shape(const void* font, const char* text, size_t length, bool rtl, std::vector<float>& out) override {
        const FontItem* f = static_cast<const FontItem*>(font);
        if (!H5ElementText::shapeText(mWindow, f, text, length, rtl, mGlyphs))
            return false;
        out.assign(length, 0.0f);
        for (const ShapedGlyph& g : mGlyphs)
            if (g.cluster < length)
                out[g.cluster] += g.advance;
        return true;
    }
    // Rounded as the primary faces' metrics are (see H5Document's font cache).
    bool fallback(const void* font, uint32_t codePoint, flow::InlineMetrics& out) override {
        float m[3];
        if (!H5ElementText::fallbackMetrics(mWindow, static_cast<const FontItem*>(font), codePoint, m))
            return false;
        out.ascent = std::round(m[0]);
        out.descent = std::round(m[1]);
        out.lineHeight = out.ascent + out.descent + std::round(m[2]);
        return true;
    }

private:
    H5Window* mWindow;
    std::vector<ShapedGlyph> mGlyphs;
};

// isNormal: set to whether the line height is `normal`.
flow::InlineMetrics metricsOf(H5ElementTag& box, bool* isNormal = nullptr) {
    const FontItem* font = box.getFont();
    flow::InlineMetrics m;
    if (isNormal)
        *isNormal = false;
    if (!font)
        return m;
    m.ascent = font->lineAscent >= 0.0f ? font->lineAscent : float(font->metrics.ascent);
    m.descent = font->lineDescent >= 0.0f ? font->lineDescent : float(std::abs(int(font->metrics.descent)));
    if (m.ascent + m.descent <= 0.0f) {
        m.ascent = float(font->size) * 0.8f;
        m.descent = float(font->size) * 0.2f;
    }
    const float normal =
        font->lineAscent >= 0.0f || font->metrics.height <= 0 ? m.ascent + m.descent : float(font->metrics.height);
    const char* lh = box.getStyleProperty(NSLineHeight, true, "normal");
    if (!lh || std::strcmp(lh, "normal") == 0 || !*lh) {
        m.lineHeight = normal;
        if (isNormal)
            *isNormal = true;
    } else {
        char* end = nullptr;
        const float v = std::strtof(lh, &end);
        if (end == lh)
            m.lineHeight = normal;
        else if (*end == 0)
            m.lineHeight = v * float(font->size); // a number: of the font size
        else
            m.lineHeight = lengthPx(lh, float(font->size), float(font->size), normal);
    }
    return m;
}

// An inline box's unicode-bidi with its direction (dir=auto: the direction of its first strong character).
flow::BidiControl bidiOf(H5ElementTag& box) {
    const char* v = box.getStyleProperty("unicode-bidi", false, "normal");
    const int kind = csstext::valueIndex(v ? v : "", "isolate;embed;bidi-override;isolate-override", -1, ';');
    if (kind < 0)
        return flow::BidiControl::kNone;
    const char* dir = box.getAttr("dir", nullptr);
    if (kind == 0 && dir && csstext::valueIndex(dir, "auto", -1, ';') == 0)
        return flow::BidiControl::kIsolateAuto;
    const char* d = box.getStyleProperty(NSDirection, true, "ltr");
    const bool rtl = d && std::strcmp(d, "rtl") == 0;
    using B = flow::BidiControl;
    switch (kind) {
    case 0:
        return rtl ? B::kIsolateRtl : B::kIsolateLtr;
    case 1:
        return rtl ? B::kEmbedRtl : B::kEmbedLtr;
    case 2:
        return rtl ? B::kOverrideRtl : B::kOverrideLtr;
    default:
        return rtl ? B::kIsolateOverrideRtl : B::kIsolateOverrideLtr;
    }
}

flow::VerticalAlign valignOf(H5ElementTag& box, float& length) {
    const char* v = box.getStyleProperty("vertical-align", false, "baseline");
    const int i = csstext::valueIndex(v ? v : "", "baseline;sub;super;top;bottom;middle;text-top;text-bottom", -1, ';');
    if (i >= 0)
        return flow::VerticalAlign(i);
    const FontItem* font = box.getFont();
    length = lengthPx(v, font ? float(font->size) : 16.0f, font ? float(font->size) : 16.0f, 0.0f);
    return length != 0.0f ? flow::VerticalAlign::kLength : flow::VerticalAlign::kBaseline;
}

H5Element* parentOf(H5Element* e) {
    return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
}

// letter-spacing / word-spacing of a box's text ("normal" is 0); an em is of the font of the box that declares it.
float spacingOf(H5ElementTag& box, const char* property) {
    if (!box.getStyleProperty(property, true, nullptr))
        return 0.0f;
    for (H5ElementTag* e = &box; e; e = asBox(parentOf(e)))
        if (const char* v = e->getStyleProperty(property, false, nullptr)) {
            if (!*v || std::strcmp(v, "normal") == 0)
                return 0.0f;
            const FontItem* font = e->getFont();
            const float size = font ? float(font->size) : 16.0f;
            return lengthPx(v, size, size, 0.0f);
        }
    return 0.0f;
}

// The breaks inside words a box's text allows (word-break: break-word is overflow-wrap: anywhere).
void wordBreaksOf(H5ElementTag& box, flow::InlineItem& it) {
    const char* wrap = box.getStyleProperty("overflow-wrap", true, "normal");
    const char* word = box.getStyleProperty("word-break", true, "normal");
    const int w = csstext::valueIndex(wrap ? wrap : "", "normal;break-word;anywhere", 0, ';');
    const int b = csstext::valueIndex(word ? word : "", "normal;break-all;keep-all;break-word", 0, ';');
    it.overflowWrap = b == 3 ? flow::OverflowWrap::kAnywhere : flow::OverflowWrap(w);
    it.wordBreak = b == 1 ? flow::WordBreak::kBreakAll : b == 2 ? flow::WordBreak::kKeepAll : flow::WordBreak::kNormal;
}

// Where box's border box lies in root's (root above it, both placed by the walk already).
point offsetIn(H5Element* root, H5Element* box) {
    point at{};
    for (H5Element* e = box; e && e != root; e = parentOf(e)) {
        const position& r = e->getLayoutRectangle();
        at.x += r.x;
        at.y += r.y;
    }
    return at;
}

// Lays a box that is laid out by itself out at width w and height h (NaN: its content's), at most room wide when
// its content is wider; only when the node or those sizes changed since the last time.
template <class Flow> void layoutAloneNode(YGNodeRef node, Flow& f, float w, float h, float room) {
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!YGNodeIsDirty(node) && same(f.aloneWidth, w) && same(f.aloneHeight, h) &&
        (!std::isnan(w) || same(f.aloneRoom, room)))
        return;
    YGNodeCalculateLayout(node, w, h, YGDirectionLTR);
    if (std::isnan(w) && YGNodeLayoutGetWidth(node) + YGNodeLayoutGetMargin(node, YGEdgeLeft) +
                                 YGNodeLayoutGetMargin(node, YGEdgeRight) >
                             room + 0.01f)
        YGNodeCalculateLayout(node, room, h, YGDirectionLTR);
    f.aloneWidth = w;
    f.aloneHeight = h;
    f.aloneRoom = room;
}

} // namespace

// ---- parts ----

void H5ElementTag::assignFlow() {
    // Post-order list of atoms is not kept: an atom is laid out from its root when its inline root measures.
    const FlowDisplay d = getFlowDisplay();
    bool anyInline = false, anyBlock = false;
    const int n = getChildrenCount();
    for (int i = 0; i < n; ++i) {
        const Level l = levelOf(getChild(i).get());
        if (l == Level::kInline) {
            H5Element* c = getChild(i).get();
            if (!((c->getType() & kTypeText) && c->isWhiteSpace() && getWhiteSpace() != white_space_pre &&
                  getWhiteSpace() != white_space_pre_wrap))
                anyInline = true;
        } else if (l == Level::kBlock) {
            anyBlock = true;
        }
    }
    const bool container = isBlockContainer(d) || d == kFlowInline || (getType() & kTypeDocument) || d == kFlowContents;
    if (d == kFlowListItem)
        assignListMarker();
    const bool flows = container && anyInline && !(getType() & kTypeTextField) && !(mFlags & kFlagMeasure);
    const bool inlineRoot = flows && !anyBlock;
    const bool wasRoot = mFlowInlineRoot;
    mFlowInlineRoot = inlineRoot;
    if (mFlowRole != kRolePlaced && mFlowRole != kRoleAtom)
        mFlowRole = kRoleBox;
    // The items are gathered again; lines from the same items and parameters stand (see layoutFlow).
    if (mFlow) {
        mFlow->recheck = mFlow->itemsValid || mFlow->recheck;
        mFlow->itemsValid = false;
    }
    // A flex box: each run of its text is an anonymous flex item (its elements are items of their own).
    const bool flexBox =
        (d == kFlowFlex || d == kFlowInlineFlex) && !(getType() & kTypeTextField) && !(mFlags & kFlagMeasure);
    bool anyText = false;
    if (flexBox)
        for (int i = 0; i < n && !anyText; ++i)
            if (H5Element* c = getChild(i).get(); c && (c->getType() & kTypeText) && !c->isWhiteSpace())
                anyText = true;
    assignFlowRuns(((flows && anyBlock) || (flexBox && anyText)) && getLayout(), flexBox);
    // A node that stops measuring lines takes its children's nodes again (below).
    if (getLayout() && !inlineRoot && wasRoot && !(mFlags & kFlagMeasure)) {
        YGNodeSetMeasureFunc(getLayout()->getNode(), nullptr);
        YGNodeSetBaselineFunc(getLayout()->getNode(), nullptr);
    }
    // The children: placed inline content under an inline root or in an anonymous block, laid out boxes otherwise.
    size_t run = 0;
    int ordinal = 1;
    if (const char* start = getTagName() == "ol" ? getAttribute("start") : nullptr)
        ordinal = std::atoi(start);
    bool floats = false;
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> c = getChild(i);
        if (!c)
            continue;
        H5ElementTag* box = asBox(c.get());
        floats = floats || (box && box->mAbsoluteAlone && box->mFlow && box->mFlow->floatSide);
        if (mFlow)
            while (run < mFlow->runs.size() && mFlow->runs[run]->end <= i)
                ++run;
        const bool inRun = mFlow && run < mFlow->runs.size() && mFlow->runs[run]->begin <= i &&
                           !(box && box->getDisplay() != display_none && outOfFlow(*box));
        if (inlineRoot || inRun) {
            hf_passLevel([&] { placeInline(*this, c.get()); });
            continue;
        }
        if (c->isFlowPlaced()) {
            c->setFlowPlaced(false);
            if (box)
                box->linkLayoutNode();
            else if (c->getLayout() && getLayout() && !c->getLayout()->hasParent())
                relinkChild(c.get());
        }
        if (box) {
            if (box->mFlowRole == kRolePlaced || box->mFlowRole == kRoleAtom)
                box->mFlowRole = kRoleBox;
            if (box->getFlowDisplay() == kFlowListItem && box->getDisplay() != display_none) {
                if (!box->mFlow)
                    box->mFlow = std::make_unique<FlowState>();
                if (const char* value = box->getAttribute("value"))
                    ordinal = std::atoi(value);
                box->mFlow->ordinal = ordinal++;
            }
            hf_passLevel([&] { box->assignFlow(); });
        }
    }
    if (floats || (mFlow && mFlow->hasFloats)) {
        if (!mFlow)
            mFlow = std::make_unique<FlowState>();
        mFlow->hasFloats = floats;
    }
    // The node measures the lines once its children's nodes have left it.
    if (getLayout()) {
        if (inlineRoot && !wasRoot)
            getLayout()->setMeasureFunc();
        if (inlineRoot)
            getLayout()->markDirty();
        orderRunNodes();
    }
    if (!inlineRoot)
        for (int i = 0; i < n; ++i)
            if (H5ElementTag* box = asBox(getChild(i).get()))
                box->applyCollapsedMargins();
}

void H5ElementTag::assignFlowRuns(bool any, bool textOnly) {
    if (!any) {
        if (mFlow && !mFlow->runs.empty()) {
            for (const std::unique_ptr<FlowState::Run>& r : mFlow->runs)
                YGNodeRemoveChild(YGNodeGetParent(r->node), r->node);
            mFlow->runs.clear();
        }
        return;
    }
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    std::vector<std::unique_ptr<FlowState::Run>>& runs = mFlow->runs;
    const bool keepsSpaces = getWhiteSpace() == white_space_pre || getWhiteSpace() == white_space_pre_wrap;
    size_t count = 0;
    const int n = getChildrenCount();
    // Each run of inline content from its first to its last inline child; a run of white space alone is none.
    for (int i = 0; i < n;) {
        int first = -1, last = -1;
        bool content = false;
        for (; i < n; ++i) {
            H5Element* c = getChild(i).get();
            // A box out of flow stays a node of this box and leaves the run whole.
            if (H5ElementTag* box = asBox(c); box && box->getDisplay() != display_none && outOfFlow(*box))
                continue;
            const Level l = levelOf(c);
            if (l == Level::kBlock || (textOnly && l == Level::kInline && !(c->getType() & kTypeText)))
                break;
            if (l != Level::kInline)
                continue;
            if (first < 0)
                first = i;
            last = i;
            if (!((c->getType() & kTypeText) && c->isWhiteSpace() && !keepsSpaces))
                content = true;
        }
        for (; i < n; ++i) {
            H5Element* c = getChild(i).get();
            const Level l = levelOf(c);
            if (l != Level::kBlock && !(textOnly && l == Level::kInline && !(c->getType() & kTypeText)))
                break;
        }
        if (!content)
            continue;
        if (count == runs.size()) {
            auto r = std::make_unique<FlowState::Run>();
            r->box = this;
            r->node = YGNodeNewWithConfig(YGNodeGetConfig(getLayout()->getNode()));
            YGNodeSetContext(r->node, r.get());
            YGNodeSetMeasureFunc(r->node, measureRun);
            runs.push_back(std::move(r));
        }
        FlowState::Run& r = *runs[count++];
        // An anonymous flex item shrinks as CSS starts items; an anonymous block does not.
        YGNodeStyleSetFlexShrink(r.node, textOnly ? 1.0f : 0.0f);
        r.begin = first;
        r.end = last + 1;
        r.state.itemsValid = false;
        YGNodeMarkDirty(r.node);
    }
    for (size_t i = count; i < runs.size(); ++i)
        YGNodeRemoveChild(YGNodeGetParent(runs[i]->node), runs[i]->node);
    runs.resize(count);
}

float H5ElementTag::flowClearance() const {
    return mFlow && mFlow->clearSide ? mFlow->clearance : 0.0f;
}

bool H5ElementTag::hasFlowRuns() const {
    return mFlow && !mFlow->runs.empty();
}

void H5ElementTag::orderRunNodes() {
    if (!hasFlowRuns())
        return;
    YGNodeRef node = getLayout()->getNode();
    // Each node in order: the linked children's and, at the first child of a run, the run's.
    auto each = [&](auto&& take) {
        size_t run = 0;
        const int n = getChildrenCount();
        for (int i = 0; i < n; ++i) {
            if (run < mFlow->runs.size() && mFlow->runs[run]->begin == i)
                take(mFlow->runs[run++]->node);
            H5Element* c = getChild(i).get();
            if (c && c->getLayout() && YGNodeGetParent(c->getLayout()->getNode()) == node)
                take(c->getLayout()->getNode());
        }
    };
    size_t k = 0;
    bool same = true;
    each([&](YGNodeRef child) { same = same && YGNodeGetChild(node, k++) == child; });
    if (same && k == YGNodeGetChildCount(node))
        return;
    std::vector<YGNodeRef> order;
    order.reserve(k);
    each([&](YGNodeRef child) { order.push_back(child); });
    YGNodeRemoveAllChildren(node);
    for (size_t i = 0; i < order.size(); ++i)
        YGNodeInsertChild(node, order[i], i);
}

YGSize H5ElementTag::measureRun(YGNodeRef node, float width, YGMeasureMode widthMode, float, YGMeasureMode) {
    FlowState::Run* r = static_cast<FlowState::Run*>(YGNodeGetContext(node));
    if (!r || !r->box)
        return YGSize{0.0f, 0.0f};
    const float room = widthMode == YGMeasureModeUndefined || std::isnan(width) ? INFINITY : std::max(0.0f, width);
    r->box->layoutFlow(r->state, r->begin, r->end, room);
    float w = r->state.result.width;
    // Lines that wrapped fill the room (a shrink-to-fit width is the room then).
    if (widthMode == YGMeasureModeExactly || (widthMode == YGMeasureModeAtMost && r->state.result.wrapped))
        w = width;
    else if (widthMode == YGMeasureModeAtMost)
        w = std::min(w, width);
    return YGSize{std::ceil(w - 0.001f), r->state.result.height};
}

void H5ElementTag::placeFlowRuns() {
    if (!hasFlowRuns())
        return;
    for (const std::unique_ptr<FlowState::Run>& r : mFlow->runs) {
        const float w = std::isnan(YGNodeLayoutGetWidth(r->node)) ? 0.0f : YGNodeLayoutGetWidth(r->node);
        const float x = YGNodeLayoutGetLeft(r->node), y = YGNodeLayoutGetTop(r->node);
        if (updateFlowExclusions(r->state, x, y, w)) {
            YGNodeMarkDirty(r->node);
            tFlowFloatsMoved = true;
        }
        placeFlow(r->state, r->begin, r->end, x, y, w);
    }
}

int H5ElementTag::firstInlineChild() {
    if (mFlowInlineRoot)
        return 0;
    if (!hasFlowRuns())
        return -1;
    const int first = mFlow->runs.front()->begin;
    for (int i = 0; i < first; ++i)
        if (H5ElementTag* c = asBox(getChild(i).get()); c && levelOf(c) == Level::kBlock && !outOfFlow(*c))
            return -1;
    return first;
}

void H5ElementTag::assignListMarker() {
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    FlowState& st = *mFlow;
    // The nearest element that declares a list style decides; the shorthand's words in any order.
    static const char kTypes[] = "disc;circle;square;decimal;none;lower-alpha;upper-alpha;lower-latin;upper-latin;"
                                 "decimal-leading-zero;lower-roman;upper-roman";
    int type = -1, inside = -1;
    for (H5ElementTag* e = this; e && (type < 0 || inside < 0); e = asBox(e->getParent().get())) {
        if (type < 0)
            if (const char* v = e->getStyleProperty("list-style-type", false, nullptr))
                type = csstext::valueIndex(v, kTypes, -1, ';');
        if (inside < 0)
            if (const char* v = e->getStyleProperty("list-style-position", false, nullptr))
                inside = csstext::valueIndex(v, "outside;inside", -1, ';');
        if (const char* v = e->getStyleProperty("list-style", false, nullptr)) {
            char word[32];
            for (const char* q = v; *q;) {
                while (*q == ' ')
                    ++q;
                size_t n = 0;
                while (q[n] && q[n] != ' ')
                    ++n;
                if (n && n < sizeof(word)) {
                    std::memcpy(word, q, n);
                    word[n] = 0;
                    const int t = csstext::valueIndex(word, kTypes, -1, ';');
                    const int p = csstext::valueIndex(word, "outside;inside", -1, ';');
                    if (t >= 0 && type < 0)
                        type = t;
                    if (p >= 0 && inside < 0)
                        inside = p;
                }
                q += n;
            }
        }
    }
    st.markerInside = inside == 1;
    st.marker.clear();
    const int n = st.ordinal;
    auto alpha = [&](bool upper) {
        std::string out;
        for (int k = n; k > 0; k = (k - 1) / 26)
            out.insert(out.begin(), char((upper ? 'A' : 'a') + (k - 1) % 26));
        return out;
    };
    auto roman = [&](bool upper) {
        static const int kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        static const char* const kLower[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        std::string out;
        int k = n;
        for (int i = 0; i < 13; ++i)
            for (; k >= kValues[i]; k -= kValues[i])
                out += kLower[i];
        if (upper)
            for (char& c : out)
                c = char(c - 'a' + 'A');
        return out;
    };
    switch (type < 0 ? 0 : type) {
    case 0:
        st.marker = "\xE2\x80\xA2 ";
        break;
    case 1:
        st.marker = "\xE2\x97\xA6 ";
        break;
    case 2:
        st.marker = "\xE2\x96\xAA ";
        break;
    case 3:
        st.marker = std::to_string(n) + ". ";
        break;
    case 4:
        break;
    case 5:
    case 7:
        st.marker = (n > 0 && n < 100000 ? alpha(false) : std::to_string(n)) + ". ";
        break;
    case 6:
    case 8:
        st.marker = (n > 0 && n < 100000 ? alpha(true) : std::to_string(n)) + ". ";
        break;
    case 9:
        st.marker.clear();
        if (n >= 0 && n < 10)
            st.marker += '0';
        st.marker += std::to_string(n);
        st.marker += ". ";
        break;
    default:
        st.marker = (n > 0 && n < 4000 ? roman(type == 11) : std::to_string(n)) + ". ";
    }
}

float H5ElementTag::atomOwnerWidth() {
    return tAtomOwnerWidth;
}

bool H5ElementTag::firstLineBaseline(float& out, int depth) {
    const edges b = getBorders(), p = getPaddings();
    if (mFlowInlineRoot)
        if (mFlow && !mFlow->result.lines.empty()) {
            out = b.top + p.top + mFlow->result.lines.front().baseline;
            return true;
        }
    if (depth > 32)
        return false;
    const int n = getChildrenCount();
    size_t run = 0;
    for (int i = 0; i < n; ++i) {
        if (hasFlowRuns() && run < mFlow->runs.size() && mFlow->runs[run]->begin == i) {
            const FlowState::Run& r = *mFlow->runs[run++];
            if (!r.state.result.lines.empty()) {
                out = YGNodeLayoutGetTop(r.node) + r.state.result.lines.front().baseline;
                return true;
            }
        }
        H5ElementTag* c = asBox(getChild(i).get());
        if (!c || c->mFlowRole != kRoleBox || levelOf(c) != Level::kBlock || outOfFlow(*c))
            continue;
        float inner = 0.0f;
        if (c->firstLineBaseline(inner, depth + 1)) {
            out = c->getLayoutRectangle().y + inner;
            return true;
        }
    }
    return false;
}

bool H5ElementTag::flexFirstBaseline(float& out) {
    if (!getLayout())
        return false;
    YGNodeRef node = getLayout()->getNode();
    const int n = getChildrenCount();
    size_t run = 0;
    for (int i = 0; i < n; ++i) {
        if (hasFlowRuns() && run < mFlow->runs.size() && mFlow->runs[run]->begin == i) {
            const FlowState::Run& r = *mFlow->runs[run++];
            if (!r.state.result.lines.empty()) {
                out = YGNodeLayoutGetTop(r.node) + r.state.result.lines.front().baseline;
                return true;
            }
        }
        H5ElementTag* c = asBox(getChild(i).get());
        if (!c || !c->getLayout() || YGNodeGetParent(c->getLayout()->getNode()) != node || outOfFlow(*c))
            continue;
        YGNodeRef cn = c->getLayout()->getNode();
        float inner = 0.0f;
        out = YGNodeLayoutGetTop(cn) + (c->firstLineBaseline(inner, 1) ? inner : YGNodeLayoutGetHeight(cn));
        return true;
    }
    return false;
}

std::string H5ElementTag::markerText(bool& rtl) {
    const char* d = getStyleProperty(NSDirection, true, "ltr");
    rtl = d && std::strcmp(d, "rtl") == 0;
    const std::string& m = mFlow->marker;
    if (!rtl)
        return m;
    // Right to left the marker reads from the right: its space, its full stop, then the counter or symbol.
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ". ") == 0)
        return " ." + m.substr(0, m.size() - 2);
    if (!m.empty() && m.back() == ' ')
        return " " + m.substr(0, m.size() - 1);
    return m;
}

bool H5ElementTag::placeListMarker(float& x, float& baseline, float& width) {
    if (!mFlow || mFlow->marker.empty() || getVisibility(false) != visibility_visible)
        return false;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    const FontItem* font = getFont();
    if (!window || !font || !font->font || font->size <= 0)
        return false;
    FlowState& st = *mFlow;
    WindowMeasurer measurer(window);
    width = 0.0f;
    for (const char* q = st.marker.c_str(); *q;) {
        uint32_t cp = uint8_t(*q++);
        const int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        cp &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        for (int k = 0; k < more && (*q & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (uint8_t(*q++) & 0x3F);
        width += measurer.advance(font, cp);
    }
    x = 0.0f;
    baseline = 0.0f;
    const edges b = getBorders(), p = getPaddings();
    const char* d = getStyleProperty(NSDirection, true, "ltr");
    const bool rtl = d && std::strcmp(d, "rtl") == 0;
    if (st.markerInside && firstInlineChild() >= 0) {
        x = st.markerRect.x;
        baseline = st.markerRect.y + metricsOf(*this).ascent;
    } else if (rtl) {
        // Outside a right-to-left item: starting where its content ends.
        x = getLayoutRectangle().width - b.right - p.right;
        if (!firstLineBaseline(baseline, 0))
            baseline = b.top + p.top + metricsOf(*this).ascent;
    } else {
        // Outside: ending where the content starts, on the first line's baseline.
        x = b.left + p.left - width;
        if (!firstLineBaseline(baseline, 0))
            baseline = b.top + p.top + metricsOf(*this).ascent;
    }
    return true;
}

float H5ElementTag::markerLineHeight() {
    if (mFlowDisplay != kFlowListItem || !mFlow || mFlow->marker.empty() || mFlow->markerInside)
        return NAN;
    float baseline = 0.0f;
    if (firstLineBaseline(baseline, 0))
        return NAN;
    const edges b = getBorders(), p = getPaddings();
    return b.top + p.top + metricsOf(*this).lineHeight + p.bottom + b.bottom;
}

void H5ElementTag::relinkChild(H5Element* child) {
    // At its own place among the siblings whose nodes are linked.
    H5CssLayout* pl = getLayout();
    unsigned long index = 0;
    const int n = getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> c = getChild(i);
        if (c.get() == child)
            break;
        if (c && c->getLayout() && pl->findChild(c->getLayout()) >= 0)
            ++index;
    }
    pl->insertChild(index, child->getLayout());
}

void H5ElementTag::placeInline(H5ElementTag& root, H5Element* e) {
    (void)root;
    H5ElementTag* box = asBox(e);
    // A float or an absolute box inside an inline box keeps its own node (laid out alone, placed by the walk).
    if (box && box->getParent().get() != &root && box->getDisplay() != display_none && outOfFlow(*box)) {
        if (box->isFlowPlaced()) {
            box->setFlowPlaced(false);
            box->linkLayoutNode();
        }
        if (box->mFlowRole == kRolePlaced || box->mFlowRole == kRoleAtom)
            box->mFlowRole = kRoleBox;
        box->assignFlow();
        return;
    }
    setPlaced(e, true);
    if (!box)
        return;
    if (isAtomDisplay(box->getFlowDisplay())) {
        box->mFlowRole = kRoleAtom;
        box->assignFlow();
        return;
    }
    box->mFlowRole = kRolePlaced;
    if (box->mFlowInlineRoot && box->getLayout() && !(box->mFlags & kFlagMeasure)) {
        box->mFlowInlineRoot = false;
        YGNodeSetMeasureFunc(box->getLayout()->getNode(), nullptr);
        YGNodeSetBaselineFunc(box->getLayout()->getNode(), nullptr);
    }
    const int n = box->getChildrenCount();
    for (int i = 0; i < n; ++i)
        if (ObjectPtr<H5Element> c = box->getChild(i))
            hf_passLevel([&] { placeInline(root, c.get()); });
}

// ---- items ----

void H5ElementTag::collectFlowItems(FlowState& st, int begin, int end) {
    st.items.clear();
    st.owners.clear();
    st.statics.clear();
    bool lastSpace = true; // at the start of the block a collapsible space is dropped
    struct Walk {
        H5ElementTag* self;
        FlowState& st;
        bool& lastSpace;
        void item(const flow::InlineItem& it, H5Element* owner) {
            st.items.push_back(it);
            st.owners.push_back(owner);
        }
        void box(H5ElementTag& b, int begin, int end) {
            for (int i = begin; i < end; ++i) {
                ObjectPtr<H5Element> c = b.getChild(i);
                if (!c)
                    continue;
                H5Element* e = c.get();
                if (H5ElementTag* a = asBox(e);
                    a && (a->mAbsoluteAlone || a->isPositionFixed()) && a->getDisplay() != display_none) {
                    st.statics.emplace_back(a, uint32_t(st.items.size()));
                    continue;
                }
                if (levelOf(e) != Level::kInline)
                    continue;
                if (e->getType() & kTypeText) {
                    H5ElementText* t = static_cast<H5ElementText*>(e);
                    const stringT& shown = t->getPaintText();
                    const white_space ws = b.getWhiteSpace();
                    const bool collapse =
                        ws == white_space_normal || ws == white_space_nowrap || ws == white_space_pre_line;
                    flow::InlineItem it;
                    it.kind = flow::InlineItem::kText;
                    it.owner = e;
                    it.font = b.getFont();
                    it.text = shown.c_str();
                    it.length = shown.size();
                    if (collapse && lastSpace && it.length > 0 && it.text[0] == ' ') {
                        ++it.text;
                        --it.length;
                    }
                    if (it.length == 0)
                        continue;
                    it.wraps = ws != white_space_nowrap && ws != white_space_pre;
                    it.hangSpaces = collapse;
                    it.keepLineFeeds = !collapse || ws == white_space_pre_line;
                    it.metrics = metricsOf(b, &it.normalLineHeight);
                    it.valign = valignOf(b, it.valignLength);
                    it.letterSpacing = spacingOf(b, "letter-spacing");
                    it.wordSpacing = spacingOf(b, "word-spacing");
                    wordBreaksOf(b, it);
                    if (&b == self)
                        it.valign = flow::VerticalAlign::kBaseline;
                    lastSpace = collapse && it.text[it.length - 1] == ' ';
                    item(it, e);
                    continue;
                }
                if (e->getType() & kTypeLineBreak) {
                    flow::InlineItem it;
                    it.kind = flow::InlineItem::kBreak;
                    it.owner = e;
                    item(it, e);
                    lastSpace = true;
                    continue;
                }
                H5ElementTag* child = asBox(e);
                if (!child)
                    continue;
                if (child->mFlowRole == kRoleAtom) {
                    flow::InlineItem it;
                    it.kind = flow::InlineItem::kAtom;
                    it.owner = e;
                    it.wraps = b.getWhiteSpace() != white_space_nowrap && b.getWhiteSpace() != white_space_pre;
                    it.valign = valignOf(*child, it.valignLength);
                    item(it, e); // sized when measured
                    lastSpace = false;
                    continue;
                }
                const edges m = child->getMargins(), bo = child->getBorders(), p = child->getPaddings();
                flow::InlineItem open;
                open.kind = flow::InlineItem::kOpen;
                open.owner = e;
                // The start edge is the left one, the right one in a box that runs right to left.
                const char* d = child->getStyleProperty(NSDirection, true, "ltr");
                open.rtl = d && std::strcmp(d, "rtl") == 0;
                const float left = m.left + bo.left + p.left, right = m.right + bo.right + p.right;
                open.edge = open.rtl ? right : left;
                open.metrics = metricsOf(*child);
                open.valign = valignOf(*child, open.valignLength);
                open.bidi = bidiOf(*child);
                item(open, e);
                box(*child, 0, child->getChildrenCount());
                flow::InlineItem close = open;
                close.kind = flow::InlineItem::kClose;
                close.edge = open.rtl ? left : right;
                item(close, e);
            }
        }
    } walk{this, st, lastSpace};
    // An inside marker opens the item's first line.
    if (mFlow && mFlow->markerInside && !mFlow->marker.empty() && begin == firstInlineChild()) {
        flow::InlineItem it;
        it.kind = flow::InlineItem::kText;
        it.font = getFont();
        it.text = mFlow->marker.c_str();
        it.length = mFlow->marker.size();
        it.hangSpaces = false;
        it.metrics = metricsOf(*this);
        if (uint8_t(mFlow->marker[0]) == 0xE2) {
            // A symbol takes a box of a quarter more than the font size, on the baseline.
            it.kind = flow::InlineItem::kAtom;
            it.width =
                std::floor((it.font ? float(static_cast<const FontItem*>(it.font)->size) : 16.0f) * 1.25f + 1.5f);
            it.height = it.metrics.ascent + it.metrics.descent;
            it.baseline = it.metrics.ascent;
        }
        st.items.push_back(it);
        st.owners.push_back(nullptr);
    }
    walk.box(*this, std::max(0, begin), std::min(end, getChildrenCount()));
    st.itemsValid = true;
    // Text and inline boxes only, none of them positioned: placed again only when the lines change.
    st.plain = st.statics.empty();
    for (size_t i = 0; i < st.items.size() && st.plain; ++i)
        if (st.items[i].kind == flow::InlineItem::kAtom)
            st.plain = false;
        else if (st.items[i].kind == flow::InlineItem::kOpen)
            if (H5ElementTag* box = asBox(st.owners[i]); box && (box->mPositionDeclared || box->mSticky))
                st.plain = false;
    st.placedVersion = st.version - 1;
}

// Lays out the atoms (their own kit roots) and writes their sizes into the items.
void H5ElementTag::sizeFlowAtoms(FlowState& st, float width) {
    for (size_t i = 0; i < st.items.size(); ++i) {
        flow::InlineItem& it = st.items[i];
        if (it.kind != flow::InlineItem::kAtom)
            continue;
        H5ElementTag* atom = asBox(st.owners[i]);
        if (!atom || !atom->getLayout())
            continue;
        YGNodeRef node = atom->getLayout()->getNode();
        const edges m = atom->getMargins();
        const H5CssLength& w0 = atom->getComputedStyles().width;
        tAtomOwnerWidth = width;
        if (w0.isSet() && !w0.isKeyword()) {
            YGNodeCalculateLayout(node, std::isfinite(width) ? width : YGUndefined, YGUndefined, YGDirectionLTR);
        } else {
            // An auto width shrinks to fit: its widest lines, at most the line's room.
            YGNodeCalculateLayout(node, YGUndefined, YGUndefined, YGDirectionLTR);
            const float widest = YGNodeLayoutGetWidth(node);
            if (std::isfinite(width) && !(widest + m.left + m.right <= width))
                YGNodeCalculateLayout(node, width, YGUndefined, YGDirectionLTR);
        }
        tAtomOwnerWidth = NAN;
        const float w = YGNodeLayoutGetWidth(node), h = YGNodeLayoutGetHeight(node);
        it.width = (std::isnan(w) ? 0.0f : w) + m.left + m.right;
        it.height = (std::isnan(h) ? 0.0f : h) + m.top + m.bottom;
        // The baseline of its last line, else its bottom margin edge.
        it.baseline = it.height;
        if (float own = 0.0f; atom->ownBaseline(std::isnan(h) ? 0.0f : h, own)) {
            it.baseline = m.top + own;
        } else if (atom->mFlowRole == kRoleAtom && atom->mFlow && !atom->mFlow->result.lines.empty() &&
            atom->getOverflow() == overflow_visible) {
            const edges b = atom->getBorders(), p = atom->getPaddings();
            it.baseline = m.top + b.top + p.top + atom->mFlow->result.lines.back().baseline;
        } else if (atom->getFlowDisplay() == kFlowInlineFlex) {
            float first = 0.0f;
            if (atom->flexFirstBaseline(first))
                it.baseline = m.top + first;
        }
    }
}

namespace {

bool sameItem(const flow::InlineItem& a, const flow::InlineItem& b) {
    return a.kind == b.kind && a.wraps == b.wraps && a.hangSpaces == b.hangSpaces &&
           a.keepLineFeeds == b.keepLineFeeds && a.overflowWrap == b.overflowWrap && a.wordBreak == b.wordBreak &&
           a.valign == b.valign && a.bidi == b.bidi && a.rtl == b.rtl && a.valignLength == b.valignLength && a.owner == b.owner && a.font == b.font &&
           a.text == b.text && a.length == b.length && a.letterSpacing == b.letterSpacing &&
           a.wordSpacing == b.wordSpacing && a.edge == b.edge && a.width == b.width && a.height == b.height &&
           a.baseline == b.baseline && a.metrics.ascent == b.metrics.ascent && a.metrics.descent == b.metrics.descent &&
           a.metrics.lineHeight == b.metrics.lineHeight && a.normalLineHeight == b.normalLineHeight;
}

bool sameParams(const flow::InlineParams& a, const flow::InlineParams& b) {
    return a.textIndent == b.textIndent && a.align == b.align && a.alignLastSet == b.alignLastSet &&
           a.alignLast == b.alignLast && a.rtl == b.rtl && a.autoDirection == b.autoDirection &&
           a.strut.ascent == b.strut.ascent && a.strut.descent == b.strut.descent &&
           a.strut.lineHeight == b.strut.lineHeight && a.ellipsis == b.ellipsis;
}

} // namespace

void H5ElementTag::layoutFlow(FlowState& st, int begin, int end, float width) {
    if (!st.itemsValid) {
        // Gathered again after a change of styles somewhere: the lines stand when nothing they are made of changed
        // (text is compared by its place: a change of a text's characters makes its root gather them anew).
        const bool recheck = st.recheck && st.laidOutWidth >= 0.0f;
        st.recheck = false;
        std::vector<flow::InlineItem> before;
        if (recheck)
            before.swap(st.items);
        collectFlowItems(st, begin, end);
        bool same = recheck && before.size() == st.items.size();
        for (size_t i = 0; same && i < before.size(); ++i)
            same = st.items[i].kind != flow::InlineItem::kAtom && sameItem(before[i], st.items[i]);
        if (same) {
            const flow::InlineParams now = flowParams(width);
            same = sameParams(now, st.params);
        }
        if (!same)
            st.laidOutWidth = -1.0f;
    }
    if (st.laidOutWidth == width && st.laidOutWidth >= 0.0f)
        return;
    sizeFlowAtoms(st, width);
    flow::InlineParams params = flowParams(width);
    ObjectPtr<H5Document> doc = getDocument();
    WindowMeasurer measurer(doc ? doc->getWindow() : nullptr);
    st.params = params;
    params.exclusions = &st.exclusions;
    flow::layoutInline(st.items, params, width, measurer, st.result);
    st.laidOutWidth = width;
    ++st.version;
}

flow::InlineParams H5ElementTag::flowParams(float width) {
    flow::InlineParams params;
    params.strut = metricsOf(*this);
    auto alignOf = [](const char* v) {
        switch (csstext::valueIndex(v ? v : "", "start;left;right;center;justify;end;-webkit-center", 0, ';')) {
        case 0:
            return flow::TextAlign::kStart;
        case 5:
            return flow::TextAlign::kEnd;
        case 2:
            return flow::TextAlign::kRight;
        case 3:
        case 6:
            return flow::TextAlign::kCenter;
        case 4:
            return flow::TextAlign::kJustify;
        default:
            return flow::TextAlign::kLeft;
        }
    };
    params.align = alignOf(getStyleProperty(NSTextAlign, true, "start"));
    // text-align-last: auto (and anything unknown) leaves the last line to text-align.
    if (const char* last = getStyleProperty("text-align-last", true, "auto");
        last && csstext::valueIndex(last, "start;left;right;center;justify;end", -1, ';') >= 0) {
        params.alignLastSet = true;
        params.alignLast = alignOf(last);
    }
    const char* direction = getStyleProperty(NSDirection, true, "ltr");
    params.rtl = direction && std::strcmp(direction, "rtl") == 0;
    // dir=auto and unicode-bidi: plaintext take the direction of the text's first strong character.
    const char* dir = getAttr("dir", nullptr);
    const char* bidi = getStyleProperty("unicode-bidi", false, "normal");
    params.autoDirection =
        (dir && csstext::valueIndex(dir, "auto", -1, ';') == 0) || (bidi && std::strcmp(bidi, "plaintext") == 0);
    const FontItem* font = getFont();
    // Lines wider than a box that clips them end in an ellipsis in the box's font.
    if (getOverflow() != overflow_visible) {
        const char* overflow = getStyleProperty("text-overflow", false, "clip");
        if (overflow && std::strcmp(overflow, "ellipsis") == 0 && font) {
            ObjectPtr<H5Document> doc = getDocument();
            WindowMeasurer measurer(doc ? doc->getWindow() : nullptr);
            params.ellipsis = measurer.advance(font, 0x2026);
        }
    }
    params.textIndent = lengthPx(getStyleProperty("text-indent", true, "0"), font ? float(font->size) : 16.0f,
                                 std::isfinite(width) ? width : 0.0f, 0.0f);
    return params;
}

bool H5ElementTag::startsFlowContext() {
    H5ElementTag* up = asBox(parentOf(this));
    if (!up || mAbsoluteAlone || isPositionFixed() || mFlowRole == kRoleAtom || up->getFlowDisplay() == kFlowFlex ||
        up->getFlowDisplay() == kFlowInlineFlex)
        return true;
    const FlowDisplay d = getFlowDisplay();
    if (d == kFlowInline || d == kFlowContents)
        return false;
    return (d != kFlowBlock && d != kFlowListItem) || getOverflow() != overflow_visible;
}

bool H5ElementTag::updateFlowExclusions(FlowState& st, float ox, float oy, float width) {
    static thread_local std::vector<flow::Exclusion> tNext;
    std::vector<flow::Exclusion>& next = tNext;
    next.clear();
    // q: a float's margin box in this box.
    auto add = [&](const position& q, uint8_t side) {
        if (!(q.width > 0.0f && q.height > 0.0f))
            return;
        flow::Exclusion x;
        x.top = q.y - oy;
        x.bottom = q.y + q.height - oy;
        if (x.bottom <= 0.0f)
            return;
        if (side == 1)
            x.left = q.x + q.width - ox;
        else
            x.right = ox + width - q.x;
        if (x.left > 0.0f || x.right > 0.0f)
            next.push_back(x);
    };
    if (!tFlowContexts.open.empty()) {
        const FlowContexts::Context& c = tFlowContexts.open.back();
        if (c.begin < tFlowContexts.floats.size()) {
            const point at = offsetIn(c.root, this);
            for (size_t i = c.begin; i < tFlowContexts.floats.size(); ++i) {
                const FlowFloat& f = tFlowContexts.floats[i];
                add(position{f.rect.x - at.x, f.rect.y - at.y, f.rect.width, f.rect.height}, f.side);
            }
        }
    }
    // The box's own floats are walked after its lines are placed: where the last walk put them.
    if (mFlow && mFlow->hasFloats)
        for (const ObjectPtr<H5Element>& c : mChildren)
            if (H5ElementTag* f = asBox(c.get());
                f && f->mAbsoluteAlone && f->mFlow && f->mFlow->floatSide && f->getDisplay() != display_none)
                add(f->mFlow->floatRect, f->mFlow->floatSide);
    // Floats inside its inline boxes: their rectangles are in those boxes.
    if (st.itemsValid)
        for (const auto& [f, item] : st.statics) {
            H5Element* up = parentOf(f);
            if (up == this || !f->mFlow || !f->mFlow->floatSide || f->getDisplay() == display_none)
                continue;
            const point at = offsetIn(this, up);
            const position& q = f->mFlow->floatRect;
            add(position{q.x + at.x, q.y + at.y, q.width, q.height}, f->mFlow->floatSide);
        }
    if (next == st.exclusions)
        return false;
    st.exclusions.swap(next);
    st.laidOutWidth = -1.0f;
    return true;
}

size H5ElementTag::flowMeasure(float width, H5CssLayout::measure_mode widthMode) {
    const float room = widthMode == YGMeasureModeUndefined || std::isnan(width) ? INFINITY : std::max(0.0f, width);
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    layoutFlow(*mFlow, 0, getChildrenCount(), room);
    const flow::InlineResult& r = mFlow->result;
    float w = r.width;
    if (widthMode == YGMeasureModeExactly || (widthMode == YGMeasureModeAtMost && r.wrapped))
        w = width;
    else if (widthMode == YGMeasureModeAtMost)
        w = std::min(w, width);
    return size{std::ceil(w - 0.001f), r.height};
}

size H5ElementTag::onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                             H5CssLayout::measure_mode heightMode) {
    if (mFlowInlineRoot)
        return flowMeasure(width, widthMode);
    return H5Element::onMeasure(width, widthMode, height, heightMode);
}

float H5ElementTag::onGetBaseline(float width, float height) {
    if (mFlowInlineRoot && mFlow && !mFlow->result.lines.empty())
        return mFlow->result.lines.front().baseline;
    return H5Element::onGetBaseline(width, height);
}

// ---- placing ----

bool H5ElementTag::placeFlow(FlowState& st, int begin, int end, float originX, float originY, float contentWidth) {
    layoutFlow(st, begin, end, contentWidth);
    // The same lines at the same place: what they placed stands.
    if (st.plain && st.placedVersion == st.version && st.placedAt.x == originX && st.placedAt.y == originY &&
        st.placedWidth == contentWidth)
        return false;
    st.placedVersion = st.version;
    st.placedAt = point{originX, originY};
    st.placedWidth = contentWidth;
    const flow::InlineResult& r = st.result;
    // Each owner's fragments united, in this box's content coordinates.
    struct Acc {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        void add(const position& q) {
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x + q.width);
            y1 = std::max(y1, q.y + q.height);
        }
        position rect() const { return x0 <= x1 ? position{x0, y0, x1 - x0, y1 - y0} : position{}; }
    };
    std::vector<Acc> acc(st.items.size());
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* shaper = doc && H5ElementText::canShape(doc->getWindow()) ? doc->getWindow() : nullptr;
    // The border boxes of each inline box's fragments, and each text node's pieces, before they are made local.
    for (size_t i = 0; i < st.owners.size(); ++i) {
        if (!st.owners[i])
            continue;
        if (st.items[i].kind == flow::InlineItem::kText)
            static_cast<H5ElementText*>(st.owners[i])->flowPieces().clear();
        else if (st.items[i].kind == flow::InlineItem::kOpen)
            if (H5ElementTag* box = asBox(st.owners[i])) {
                if (!box->mFlow)
                    box->mFlow = std::make_unique<FlowState>();
                box->mFlow->rects.clear();
                box->mFlow->rectLines.clear();
            }
    }
    for (const flow::Fragment& f : r.fragments) {
        const flow::InlineItem& it = st.items[f.item];
        H5Element* owner = st.owners[f.item];
        if (!owner) {
            // The marker: kept in this box's coordinates.
            mFlow->markerRect = position{f.x + originX, f.y + originY, f.width, f.height};
            continue;
        }
        if (it.kind == flow::InlineItem::kText) {
            H5ElementText::FlowPiece piece;
            piece.begin = uint32_t(it.text - static_cast<H5ElementText*>(owner)->getPaintText().c_str()) + f.begin;
            piece.end = piece.begin + (f.end - f.begin);
            piece.line = f.line;
            piece.rect = position{f.x, f.y, f.width, f.height};
            // Text that needs shaping or runs right to left draws the glyphs the shaper gives it.
            piece.glyphs.clear();
            if (const FontItem* font = static_cast<const FontItem*>(it.font);
                shaper && font && font->font && ((f.level & 1) || flow::needsShaping(it.text + f.begin, f.end - f.begin)))
                H5ElementText::shapeText(shaper, font, it.text + f.begin, f.end - f.begin, (f.level & 1) != 0,
                                         piece.glyphs);
            piece.letterSpacing = it.letterSpacing;
            piece.spaceExtra = it.wordSpacing + f.spaceExtra;
            if (f.cut) {
                piece.cut = true;
                piece.shownEnd = piece.begin + (f.shownEnd - f.begin);
                piece.shownWidth = f.shownWidth;
                piece.ellipsis = f.ellipsis;
            }
            piece.rtl = (f.level & 1) != 0;
            if (!piece.glyphs.empty())
                H5ElementText::fitGlyphs(piece, it.text + f.begin);
            static_cast<H5ElementText*>(owner)->flowPieces().push_back(piece);
            acc[f.item].add(piece.rect);
        } else if (it.kind == flow::InlineItem::kOpen) {
            H5ElementTag* box = asBox(owner);
            const edges bo = box->getBorders(), pa = box->getPaddings();
            position q{f.x, f.y - bo.top - pa.top, f.width, f.height + bo.top + pa.top + bo.bottom + pa.bottom};
            // Its start side on its first line, its end side on its last: the right and the left one when it runs
            // right to left.
            if (it.rtl ? f.last : f.first) {
                q.x -= bo.left + pa.left;
                q.width += bo.left + pa.left;
            }
            if (it.rtl ? f.first : f.last)
                q.width += bo.right + pa.right;
            box->mFlow->rtlEdges = it.rtl;
            box->mFlow->rects.push_back(q);
            box->mFlow->rectLines.push_back(f.line);
            acc[f.item].add(q);
        } else if (it.kind == flow::InlineItem::kAtom) {
            H5ElementTag* box = asBox(owner);
            if (box->mFlow || f.hidden) {
                if (!box->mFlow)
                    box->mFlow = std::make_unique<FlowState>();
                box->mFlow->cutHidden = f.hidden;
            }
            const edges m = box->getMargins();
            acc[f.item].add(
                position{f.x + m.left, f.y + m.top, f.width - m.left - m.right, f.height - m.top - m.bottom});
        }
    }
    // Rectangles relative to each owner's parent: this box (its content box) or an inline box.
    std::vector<position> at(st.items.size());
    const float cx = originX, cy = originY;
    for (size_t i = 0; i < st.owners.size(); ++i) {
        const flow::InlineItem& it = st.items[i];
        if (it.kind == flow::InlineItem::kClose || !st.owners[i])
            continue;
        H5Element* owner = st.owners[i];
        position own = acc[i].rect();
        if (it.kind == flow::InlineItem::kBreak)
            own = position{};
        at[i] = own;
        // The parent's rectangle in content coordinates: found among the open items before.
        float px = -cx, py = -cy;
        H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(owner->getParentID()));
        if (parent != this)
            for (size_t k = i; k-- > 0;)
                if (st.owners[k] == parent && st.items[k].kind == flow::InlineItem::kOpen) {
                    px = at[k].x;
                    py = at[k].y;
                    break;
                }
        // A relatively positioned inline box or atom moves by its offsets, its lines staying where they are.
        float dx = 0.0f, dy = 0.0f;
        if (it.kind == flow::InlineItem::kOpen || it.kind == flow::InlineItem::kAtom)
            if (H5ElementTag* box = asBox(owner); box && box->mPositionDeclared && !box->mSticky && !outOfFlow(*box)) {
                const H5CssOffsets& o = box->getComputedStyles().offsets;
                auto resolve = [&](const H5CssLength& l, float base) {
                    return !l.isSet() || l.isKeyword() ? NAN : l.resolve(base);
                };
                const float l = resolve(o.left, contentWidth), r = resolve(o.right, contentWidth),
                            t = resolve(o.top, 0.0f), b = resolve(o.bottom, 0.0f);
                dx = !std::isnan(l) ? l : !std::isnan(r) ? -r : 0.0f;
                dy = !std::isnan(t) ? t : !std::isnan(b) ? -b : 0.0f;
            }
        owner->setLayoutRectangle(position{own.x + dx - px, own.y + dy - py, own.width, own.height});
        if (it.kind == flow::InlineItem::kText)
            for (H5ElementText::FlowPiece& piece : static_cast<H5ElementText*>(owner)->flowPieces()) {
                piece.rect.x -= own.x;
                piece.rect.y -= own.y;
            }
        else if (it.kind == flow::InlineItem::kOpen)
            for (position& q : asBox(owner)->mFlow->rects) {
                q.x -= own.x;
                q.y -= own.y;
            }
    }
    // Each absolute box in the content: after the last text or atom before it, at the top of that line.
    for (const auto& [box, item] : st.statics) {
        float x = 0.0f, y = 0.0f;
        const flow::Fragment* last = nullptr;
        for (const flow::Fragment& f : r.fragments)
            if (f.item < item && st.items[f.item].kind != flow::InlineItem::kOpen &&
                (!last || f.line > last->line || (f.line == last->line && f.x >= last->x)))
                last = &f;
        if (last) {
            x = last->x + last->width;
            y = r.lines[last->line].top;
        } else if (!r.lines.empty()) {
            x = r.lines.front().left;
            y = r.lines.front().top;
        }
        // The parent's border box in content coordinates (this box's, or an inline box's).
        float px = -cx, py = -cy;
        H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(box->getParentID()));
        if (parent != this)
            for (size_t k = 0; k < st.owners.size(); ++k)
                if (st.owners[k] == parent && st.items[k].kind == flow::InlineItem::kOpen) {
                    px = at[k].x;
                    py = at[k].y;
                    break;
                }
        // A float that does not fit beside what stands before it on its line goes below that line (the room it
        // took there the last time counted back).
        if (last && box->mFlow && box->mFlow->floatSide) {
            const flow::LineBox& line = r.lines[last->line];
            const position& was = box->mFlow->floatRect;
            float room = line.end - line.start;
            if (was.y + py < line.top + line.height && was.y + was.height + py > line.top)
                room += was.width;
            if (x - line.start + was.width > room + 0.01f)
                y = line.top + line.height;
        }
        // A block-level box stands below the line it is in, at the content's left.
        const FlowDisplay d = box->getFlowDisplay();
        if (last && d != kFlowInline && !isAtomDisplay(d) && !(box->mFlow && box->mFlow->floatSide)) {
            x = 0.0f;
            y = r.lines[last->line].top + r.lines[last->line].height;
        }
        if (!box->mFlow)
            box->mFlow = std::make_unique<FlowState>();
        box->mFlow->staticPos = point{x - px, y - py};
    }
    return true;
}

const std::vector<position>* H5ElementTag::getFlowRects() const {
    return mFlowRole == kRolePlaced && mFlow ? &mFlow->rects : nullptr;
}

namespace {

position onView(H5Element& e, const position& q) {
    const matrix& m = e.getGlobalMatrix();
    const point a = m.apply(q.x, q.y), c = m.apply(q.x + q.width, q.y + q.height);
    return position{std::min(a.x, c.x), std::min(a.y, c.y), std::abs(c.x - a.x), std::abs(c.y - a.y)};
}

bool holdsAtom(H5ElementTag& box, int depth) {
    const int n = box.getChildrenCount();
    for (int i = 0; i < n; ++i)
        if (H5ElementTag* c = asBox(box.getChild(i).get()); c && c->getDisplay() != display_none) {
            if (c->getFlowRole() == H5ElementTag::kRoleAtom)
                return true;
            if (c->getFlowRole() == H5ElementTag::kRolePlaced && depth < 32 && holdsAtom(*c, depth + 1))
                return true;
        }
    return false;
}

// An inline box that draws nothing of its own and holds no atom: its client rectangles are those of what it
// holds, piece by piece.
bool culledInline(H5ElementTag& box) {
    if (box.getFlowRole() != H5ElementTag::kRolePlaced || box.getComputedStyles().position != H5CssPosition::Relative ||
        box.getStyleValue(NSPosition, false))
        return false;
    for (const edges& e : {box.getMargins(), box.getBorders(), box.getPaddings()})
        if (e.left != 0.0f || e.right != 0.0f || e.top != 0.0f || e.bottom != 0.0f)
            return false;
    const char* bg = box.getStyleProperty("background-color", false, "transparent");
    if (bg && *bg && std::strcmp(bg, "transparent") != 0 && std::strcmp(bg, "rgba(0, 0, 0, 0)") != 0)
        return false;
    const char* image = box.getStyleProperty("background-image", false, "none");
    if (image && *image && std::strcmp(image, "none") != 0)
        return false;
    const char* outline = box.getStyleProperty("outline-style", false, "none");
    if (outline && *outline && std::strcmp(outline, "none") != 0)
        return false;
    return !holdsAtom(box, 0);
}

} // namespace

void H5ElementTag::collectCulledRects(std::vector<std::pair<uint32_t, position>>& out, int depth) {
    const int n = getChildrenCount();
    for (int i = 0; i < n; ++i) {
        H5Element* c = getChild(i).get();
        if (!c)
            continue;
        if (c->getType() & kTypeText) {
            H5ElementText* t = static_cast<H5ElementText*>(c);
            for (const H5ElementText::FlowPiece& piece : t->flowPieces()) {
                out.emplace_back(piece.line, onView(*t, piece.rect));
                // Cut before an ellipsis: the part drawn and the ellipsis are fragments of their own too.
                if (piece.cut && piece.ellipsis > 0.0f) {
                    const position& q = piece.rect;
                    out.emplace_back(piece.line, onView(*t, position{q.x, q.y, piece.shownWidth, q.height}));
                    out.emplace_back(piece.line,
                                     onView(*t, position{q.x + piece.shownWidth, q.y, piece.ellipsis, q.height}));
                }
            }
            continue;
        }
        H5ElementTag* box = asBox(c);
        if (!box || box->getDisplay() == display_none || box->mFlowRole != kRolePlaced || !box->mFlow)
            continue;
        if (depth < 32 && culledInline(*box)) {
            box->collectCulledRects(out, depth + 1);
            continue;
        }
        for (size_t k = 0; k < box->mFlow->rects.size() && k < box->mFlow->rectLines.size(); ++k)
            out.emplace_back(box->mFlow->rectLines[k], onView(*box, box->mFlow->rects[k]));
    }
}

std::vector<position> H5ElementTag::getClientRectList() {
    std::vector<position> out;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return out;
    doc->updateLayoutForRead();
    const std::vector<position>* rects = getFlowRects();
    if (!rects) {
        if (getDisplay() != display_none)
            out.push_back(getClientRect());
        return out;
    }
    if (culledInline(*this)) {
        // Line by line, each line's pieces from left to right (their visual order); an empty box keeps its own
        // (empty) fragments.
        std::vector<std::pair<uint32_t, position>> pieces;
        collectCulledRects(pieces, 0);
        if (!pieces.empty()) {
            // Left to right on the view is left to right on the line unless the box is turned or mirrored.
            const matrix& gm = getGlobalMatrix();
            const bool upright = gm.a > 0.0f && gm.b == 0.0f && gm.c == 0.0f;
            std::stable_sort(pieces.begin(), pieces.end(), [upright](const auto& a, const auto& b) {
                return a.first < b.first || (upright && a.first == b.first && a.second.x < b.second.x);
            });
            for (const auto& [line, q] : pieces)
                out.push_back(q);
            return out;
        }
    }
    for (const position& q : *rects)
        out.push_back(onView(*this, q));
    return out;
}

std::vector<ObjectPtr<DomRect>> H5ElementTag::getClientRects() {
    std::vector<ObjectPtr<DomRect>> out;
    for (const position& q : getClientRectList())
        out.push_back(DomRect::create(q));
    return out;
}

// ---- block flow ----

namespace {

float collapse(float a, float b) {
    if (a >= 0.0f && b >= 0.0f)
        return std::max(a, b);
    if (a <= 0.0f && b <= 0.0f)
        return std::min(a, b);
    return a + b;
}

bool inBlockFlow(H5ElementTag& e) {
    if (e.getFlowRole() != H5ElementTag::kRoleBox || outOfFlow(e) || e.getDisplay() == display_none)
        return false;
    H5ElementTag* parent = asBox(e.getParent().get());
    if (!parent || parent->getFlowRole() != H5ElementTag::kRoleBox)
        return false;
    const H5ElementTag::FlowDisplay d = parent->getFlowDisplay();
    return d != H5ElementTag::kFlowFlex && d != H5ElementTag::kFlowInlineFlex;
}

// The root element: its parent is the document.
bool isRootBox(H5ElementTag& e) {
    ObjectPtr<H5Element> parent = e.getParent();
    return !parent || !(parent->getType() & H5Element::kTypeBox);
}

// A box whose margins stay inside it (a new formatting context, or one with a border or padding on that side).
// A flex item: an independent formatting context.
bool isFlexItem(H5ElementTag& e) {
    H5ElementTag* parent = asBox(e.getParent().get());
    return parent && (parent->getFlowDisplay() == H5ElementTag::kFlowFlex ||
                      parent->getFlowDisplay() == H5ElementTag::kFlowInlineFlex);
}

bool holdsTop(H5ElementTag& e) {
    const H5ElementTag::FlowDisplay d = e.getFlowDisplay();
    if ((d != H5ElementTag::kFlowBlock && d != H5ElementTag::kFlowListItem) || isFlexItem(e) || e.isAbsoluteAlone())
        return true;
    if (e.getOverflow() != overflow_visible || e.getFlowRole() != H5ElementTag::kRoleBox || isRootBox(e))
        return true;
    return e.getBorders().top > 0.0f || e.getPaddings().top > 0.0f;
}

bool holdsBottom(H5ElementTag& e) {
    const H5ElementTag::FlowDisplay d = e.getFlowDisplay();
    if ((d != H5ElementTag::kFlowBlock && d != H5ElementTag::kFlowListItem) || isFlexItem(e) || e.isAbsoluteAlone())
        return true;
    if (e.getOverflow() != overflow_visible || e.getFlowRole() != H5ElementTag::kRoleBox || isRootBox(e))
        return true;
    const H5CssLength& h = e.getComputedStyles().height;
    if (h.isSet() && !h.isKeyword())
        return true;
    return e.getBorders().bottom > 0.0f || e.getPaddings().bottom > 0.0f;
}

// A block that its margins collapse through: no content, no height, no border or padding between them.
bool isEmptyBlock(H5ElementTag& e) {
    if (holdsTop(e) || e.getFlowInlineRoot())
        return false;
    // A set height of 0 lets the margins through too (not a bottom border or padding).
    if (holdsBottom(e)) {
        const H5CssLength& h = e.getComputedStyles().height;
        if (!(h.isSet() && !h.isKeyword() && h.value() == 0.0f) || e.getBorders().bottom > 0.0f ||
            e.getPaddings().bottom > 0.0f)
            return false;
    }
    // A list item's outside marker takes a line of its own then.
    if (e.getFlowDisplay() == H5ElementTag::kFlowListItem && !std::isnan(e.markerLineHeight()))
        return false;
    const H5CSSStyles& s = e.getComputedStyles();
    if (s.minHeight.isSet() && !s.minHeight.isKeyword() && s.minHeight.value() > 0.0f)
        return false;
    const int n = e.getChildrenCount();
    for (int i = 0; i < n; ++i) {
        H5Element* c = e.getChild(i).get();
        const Level l = levelOf(c);
        if (l == Level::kInline && !((c->getType() & H5Element::kTypeText) && c->isWhiteSpace()))
            return false;
        if (l == Level::kBlock) {
            H5ElementTag* box = asBox(c);
            if (box && box->getDisplay() != display_none && outOfFlow(*box))
                continue; // out of flow: no content here
            if (!box || !isEmptyBlock(*box))
                return false;
        }
    }
    return true;
}

float outerTop(H5ElementTag& e, int depth);
float outerBottom(H5ElementTag& e, int depth);

// A block with clearance keeps its top margin from its parent's.
bool hasClearance(H5ElementTag& e) {
    return e.flowClearance() > 0.0f;
}

float outerTop(H5ElementTag& e, int depth) {
    const float own = e.getMargins().top;
    if (depth >= 64 || holdsTop(e))
        return own;
    // Through the empty blocks at the start to the first block with content (none: the own margin alone, the
    // empty ones go with the bottom, see outerBottom).
    float m = own;
    const int n = e.getChildrenCount();
    for (int i = 0; i < n; ++i) {
        H5Element* child = e.getChild(i).get();
        H5ElementTag* c = asBox(child);
        if (c && inBlockFlow(*c)) {
            if (hasClearance(*c))
                return m;
            if (!isEmptyBlock(*c))
                return collapse(m, outerTop(*c, depth + 1));
            m = collapse(m, collapse(c->getMargins().top, c->getMargins().bottom));
            continue;
        }
        if (levelOf(child) == Level::kInline && !((child->getType() & H5Element::kTypeText) && child->isWhiteSpace()))
            break;
    }
    return own;
}

float outerBottom(H5ElementTag& e, int depth) {
    float m = e.getMargins().bottom;
    if (depth >= 64 || holdsBottom(e))
        return m;
    // Through the empty blocks at the end to the last block with content.
    const int n = e.getChildrenCount();
    for (int i = n - 1; i >= 0; --i) {
        H5Element* child = e.getChild(i).get();
        H5ElementTag* c = asBox(child);
        if (c && inBlockFlow(*c)) {
            if (!isEmptyBlock(*c))
                return collapse(m, outerBottom(*c, depth + 1));
            m = collapse(m, collapse(c->getMargins().top, c->getMargins().bottom));
            continue;
        }
        if (levelOf(child) == Level::kInline && !((child->getType() & H5Element::kTypeText) && child->isWhiteSpace()))
            break;
    }
    return m;
}

} // namespace

void H5ElementTag::collapsedMargins(float& top, float& bottom) {
    if (!inBlockFlow(*this))
        return;
    H5ElementTag* parent = asBox(getParent().get());
    H5ElementTag* prev = nullptr;
    H5ElementTag* next = nullptr;
    // An anonymous block of inline content beside it: a block with content and no margins.
    bool prevRun = false, nextRun = false;
    const int n = parent->getChildrenCount();
    auto inRun = [&](int i) {
        if (parent->mFlow)
            for (const std::unique_ptr<FlowState::Run>& r : parent->mFlow->runs)
                if (r->begin <= i && i < r->end)
                    return true;
        return false;
    };
    const int self = indexIn(parent);
    int prevAt = -1;
    for (int i = self - 1; i >= 0 && !prev && !prevRun; --i)
        if (inRun(i))
            prevRun = true;
        else if (H5ElementTag* c = asBox(parent->getChild(i).get()); c && inBlockFlow(*c))
            prev = c, prevAt = i;
    for (int i = self + 1; i < n && !next && !nextRun; ++i)
        if (inRun(i))
            nextRun = true;
        else if (H5ElementTag* c = asBox(parent->getChild(i).get()); c && inBlockFlow(*c))
            next = c;
    const float myBottom = outerBottom(*this, 0);
    // The run of empty blocks before it, back to the last block with content: their margins collapse with this
    // one's, and each block of the run moves down by what the run's collapsed margin gained at it.
    std::vector<H5ElementTag*> run{this};
    while (prev && isEmptyBlock(*prev)) {
        run.push_back(prev);
        // The nearest block or inline run before it.
        H5ElementTag* before = nullptr;
        bool beforeRun = false;
        int beforeAt = -1;
        for (int i = prevAt - 1; i >= 0 && !before && !beforeRun; --i)
            if (inRun(i))
                beforeRun = true;
            else if (H5ElementTag* c = asBox(parent->getChild(i).get()); c && inBlockFlow(*c))
                before = c, beforeAt = i;
        prev = before;
        prevRun = beforeRun;
        prevAt = beforeAt;
    }
    std::reverse(run.begin(), run.end());
    // The collapsed margin this block's top stands below (infinite: given to the parent whole).
    float above = INFINITY;
    if (!prev && !prevRun && !holdsTop(*parent) && !hasClearance(*this) && !hasClearance(*run.front())) {
        top = 0.0f; // passed on to the parent (see its outerTop)
    } else if (!prev && run.size() == 1) {
        // After the parent's top edge or an anonymous block: nothing to collapse with.
        top = outerTop(*this, 0);
        above = top;
    } else {
        float collapsed = prev ? outerBottom(*prev, 0) : 0.0f, reached = 0.0f;
        for (H5ElementTag* b : run) {
            const float target = collapse(collapsed, outerTop(*b, 0));
            if (b == this) {
                top = target - reached;
                above = target;
            }
            reached = target;
            collapsed = collapse(collapsed, collapse(b->getMargins().top, b->getMargins().bottom));
        }
    }
    // Empty blocks at the end of a parent that passes its bottom margin on: their margins go with it (see
    // outerBottom), and the block before them gave its own to their top already.
    if (isEmptyBlock(*this) && !nextRun && !holdsBottom(*parent)) {
        bool trailing = true;
        for (int i = self + 1; i < n && trailing; ++i)
            if (inRun(i))
                trailing = false;
            else if (H5ElementTag* c = asBox(parent->getChild(i).get()); c && inBlockFlow(*c) && !isEmptyBlock(*c))
                trailing = false;
        if (trailing) {
            // It stands below the collapsed margin and takes no room there.
            bottom = -top;
            return;
        }
    }
    if (isEmptyBlock(*this) && (next || nextRun)) {
        bottom = 0.0f;
        return;
    }
    if (next)
        bottom = 0.0f;
    else if (nextRun)
        bottom = myBottom;
    else if (isEmptyBlock(*this))
        // Its own bottom margin adjoins its top one: only what it adds to the margin above takes room.
        bottom = std::isfinite(above) ? collapse(above, myBottom) - above : 0.0f;
    else
        bottom = holdsBottom(*parent) ? myBottom : 0.0f;
    // A parent that passes its first child's margin on takes it as its own (see its outerTop).
}

void H5ElementTag::applyCollapsedMargins() {
    if (!getLayout())
        return;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->isStandardsMode())
        return;
    float top = NAN, bottom = NAN;
    collapsedMargins(top, bottom);
    if (std::isnan(top))
        return;
    if (mFlow)
        top += mFlow->clearance;
    YGNodeRef node = getLayout()->getNode();
    if (YGNodeStyleGetMargin(node, YGEdgeTop).value != top || YGNodeStyleGetMargin(node, YGEdgeTop).unit != YGUnitPoint)
        YGNodeStyleSetMargin(node, YGEdgeTop, top);
    if (YGNodeStyleGetMargin(node, YGEdgeBottom).value != bottom ||
        YGNodeStyleGetMargin(node, YGEdgeBottom).unit != YGUnitPoint)
        YGNodeStyleSetMargin(node, YGEdgeBottom, bottom);
}

void H5ElementTag::applyStandardsBox(H5LayoutStyleValues& v) {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || !doc->isStandardsMode() || (getType() & kTypeDocument))
        return;
    // A sticky box is laid out in flow; its offsets shift it only as its scroll box scrolls.
    if (mSticky)
        for (H5CssLength& o : v.offsets)
            o = H5CssLength();
    // The kit sizes border boxes: a length of the content box takes the padding and border (both in pixels).
    // A percentage of the height (and its limits) of a box whose containing block has no definite height: auto.
    if (!outOfFlow(*this) && (v.height.isPercent() || v.minHeight.isPercent() || v.maxHeight.isPercent()) &&
        !definiteHeightBelow()) {
        if (v.height.isPercent())
            v.height = H5CssLength();
        if (v.minHeight.isPercent())
            v.minHeight = H5CssLength();
        if (v.maxHeight.isPercent())
            v.maxHeight = H5CssLength();
    }
    // Percentages of the paddings are of the containing block's width (as the last layout left it).
    const bool percents = hasPercentEdges();
    const float base = percents ? percentBase() : 0.0f;
    if (percents)
        rare().percentBase = base;
    if (sizesContentBox()) {
        auto px = [base](const H5CssLength* l) {
            if (!l || !l->isSet() || l->isKeyword())
                return 0.0f;
            return l->resolve(base);
        };
        const float across = px(&v.paddings[0]) + px(&v.paddings[1]) + px(v.borders[0]) + px(v.borders[1]);
        const float down = px(&v.paddings[2]) + px(&v.paddings[3]) + px(v.borders[2]) + px(v.borders[3]);
        auto grow = [](H5CssLength& l, float by) {
            if (by != 0.0f && l.isCalc()) {
                const int formula = cssFormulaPlus(l.value(), by);
                if (formula >= 0)
                    l.setNumber(float(formula), H5CssLength::kUnitCalc);
            } else if (by != 0.0f && l.isSet() && !l.isKeyword() && !l.isPercent()) {
                l = H5CssLength(l.value() + by, l.unit());
            }
        };
        // A formula width takes the paddings into its formula; a pixel width takes them in pixels of the last
        // layout's base (a new base lays the box out again), so that animated widths make no formulas.
        auto growAcross = [&](H5CssLength& l) {
            if (!l.isSet() || l.isKeyword() || l.isPercent())
                return;
            if (!l.isCalc()) {
                grow(l, across);
                return;
            }
            const H5CssLength* parts[5] = {&l, &v.paddings[0], &v.paddings[1], v.borders[0], v.borders[1]};
            const int formula = cssFormulaOfSum(parts, 5);
            if (formula >= 0)
                l.setNumber(float(formula), H5CssLength::kUnitCalc);
            else
                grow(l, across);
        };
        growAcross(v.width);
        growAcross(v.minWidth);
        growAcross(v.maxWidth);
        grow(v.height, down);
        grow(v.minHeight, down);
        grow(v.maxHeight, down);
        if (H5ElementTag* parent = asBox(getParent().get()))
            grow(v.basis, parent->mFlexDirection >= 2 ? across : down);
    }
    // A block in block flow with an auto side margin: its width, as it would fill, moved to the side(s) the auto
    // margins leave.
    H5ElementTag* parent = asBox(getParent().get());
    if (!parent || parent->getFlowDisplay() == kFlowFlex || parent->getFlowDisplay() == kFlowInlineFlex ||
        (getFlowDisplay() != kFlowBlock && getFlowDisplay() != kFlowListItem && getFlowDisplay() != kFlowRoot) ||
        outOfFlow(*this))
        return;
    const char* ml = getStyleProperty(NSMarginLeft, false, "");
    const char* mr = getStyleProperty(NSMarginRight, false, "");
    const bool autoLeft = ml && std::strcmp(ml, "auto") == 0, autoRight = mr && std::strcmp(mr, "auto") == 0;
    // A fit-content width: as wide as its content, at most the room (where the auto margins put it); a replaced
    // box's auto width (a block canvas, video or picture) is its natural one.
    if (fitsContent() || (mFlags & kFlagMeasure)) {
        v.alignSelf = autoLeft && autoRight ? 2 : autoLeft ? 3 : 1;
        if (autoLeft)
            v.margins[0] = H5CssLength::kZero;
        if (autoRight)
            v.margins[1] = H5CssLength::kZero;
        return;
    }
    if (!autoLeft && !autoRight)
        return;
    if (!v.width.isSet() || v.width.isKeyword()) {
        if (!v.maxWidth.isSet() || v.maxWidth.isKeyword())
            return; // it fills the line: auto margins are 0
        v.width = H5CssLength(100.0f, H5CssLength::kUnitPercent);
    }
    // "auto;flex-start;center;flex-end;..."
    v.alignSelf = autoLeft && autoRight ? 2 : autoLeft ? 3 : 1;
    if (autoLeft)
        v.margins[0] = H5CssLength::kZero;
    if (autoRight)
        v.margins[1] = H5CssLength::kZero;
}

float H5ElementTag::maxContentWidth(int depth, bool ownContent) {
    return contentWidth(true, depth, ownContent);
}

float H5ElementTag::contentWidth(bool most, int depth, bool ownContent) {
    const edges p = getPaddings(), b = getBorders();
    const float edgesX = p.left + p.right + b.left + b.right;
    const H5CSSStyles& s = styles();
    if (!ownContent && s.width.isSet() && !s.width.isKeyword() && !s.width.isRelative())
        return s.width.value() + (sizesContentBox() ? edgesX : 0.0f);
    float widest = 0.0f;
    if (mFlowInlineRoot && mFlow)
        widest = most ? mFlow->result.maxContent : mFlow->result.minContent;
    if (hasFlowRuns())
        for (const std::unique_ptr<FlowState::Run>& r : mFlow->runs)
            widest = std::max(widest, most ? r->state.result.maxContent : r->state.result.minContent);
    if (depth < 32 && !mFlowInlineRoot)
        for (const ObjectPtr<H5Element>& c : mChildren)
            if (H5ElementTag* box = asBox(c.get());
                box && box->mFlowRole == kRoleBox && box->getDisplay() != display_none && !outOfFlow(*box)) {
                const edges m = box->getMargins();
                widest = std::max(widest, box->contentWidth(most, depth + 1, false) + std::max(0.0f, m.left) +
                                              std::max(0.0f, m.right));
            }
    return widest + edgesX;
}

void H5ElementTag::resolveIntrinsicWidths() {
    if (!getLayout() || mFlowRole != kRoleBox || isPositionFixed())
        return;
    const H5CSSStyles& st = styles();
    // Keyword indices: width "auto;fit-content;min-content;max-content", limits "none;min-content;max-content".
    auto kind = [](const H5CssLength& l, int first) {
        return l.isKeyword() && l.keywordIndex() >= first ? l.keywordIndex() - first + 1 : 0; // 1 min, 2 max
    };
    const int width = kind(st.width, 2), least = kind(st.minWidth, 1), most = kind(st.maxWidth, 1);
    if (!width && !least && !most)
        return;
    YGNodeRef node = getLayout()->getNode();
    // The border box its content asks for (from the last layout).
    auto apply = [&](int which, YGValue now, void (*set)(YGNodeRef, float)) {
        if (!which)
            return;
        const float want = std::ceil((which == 1 ? minContentWidth(0, true) : maxContentWidth(0, true)) - 0.001f);
        if (now.unit == YGUnitPoint && now.value == want)
            return;
        set(node, want);
        tFlowFloatsMoved = true;
    };
    apply(width, YGNodeStyleGetWidth(node), YGNodeStyleSetWidth);
    apply(least, YGNodeStyleGetMinWidth(node), YGNodeStyleSetMinWidth);
    apply(most, YGNodeStyleGetMaxWidth(node), YGNodeStyleSetMaxWidth);
    // A set width within the limits (the kit measures the content at the width before it applies them).
    const YGValue w = YGNodeStyleGetWidth(node), lo = YGNodeStyleGetMinWidth(node), hi = YGNodeStyleGetMaxWidth(node);
    if (w.unit == YGUnitPoint && st.width.isSet() && !st.width.isKeyword() && !st.width.isRelative()) {
        const edges p = getPaddings(), b = getBorders();
        float want = st.width.value() + (sizesContentBox() ? p.left + p.right + b.left + b.right : 0.0f);
        if (hi.unit == YGUnitPoint && want > hi.value)
            want = hi.value;
        if (lo.unit == YGUnitPoint && want < lo.value)
            want = lo.value;
        if (want != w.value) {
            YGNodeStyleSetWidth(node, want);
            tFlowFloatsMoved = true;
        }
    }
}

bool H5ElementTag::definiteHeightBelow() {
    H5Element* up = getParent().get();
    for (int depth = 0; depth < 256; ++depth) {
        if (!up || !(up->getType() & kTypeBox))
            return true; // the view
        H5ElementTag* box = static_cast<H5ElementTag*>(up);
        if (box->isPositionFixed() || box->isAbsoluteAlone()) {
            const H5CSSStyles& s = box->getComputedStyles();
            // Held by both vertical insets, or sized.
            if ((s.offsets.top.isSet() && !s.offsets.top.isKeyword() && s.offsets.bottom.isSet() &&
                 !s.offsets.bottom.isKeyword()) ||
                (s.height.isSet() && !s.height.isKeyword()))
                return true;
            return false;
        }
        const H5CssLength& h = box->getComputedStyles().height;
        if (!h.isSet() || h.isKeyword())
            return false;
        if (!h.isPercent())
            return true;
        up = box->getParent().get();
    }
    return false;
}

bool H5ElementTag::fitsContent() {
    const char* w = getStyleProperty(NSWidth, false, "");
    return w && std::strcmp(w, "fit-content") == 0;
}

float H5ElementTag::minContentWidth(int depth, bool ownContent) {
    return contentWidth(false, depth, ownContent);
}

void H5ElementTag::applyFlexShorthand() {
    const char* text = getStyleProperty(NSFlex, false, nullptr);
    if (!text || !*text)
        return;
    float grow = 0.0f, shrink = 1.0f;
    H5CssLength basis = H5CssLength::kAuto;
    if (std::strcmp(text, "none") == 0) {
        shrink = 0.0f;
    } else if (std::strcmp(text, "auto") == 0) {
        grow = 1.0f;
    } else if (std::strcmp(text, "initial") != 0) {
        // One or two numbers (grow, shrink) and a basis in any place; a basis left out is 0.
        int numbers = 0;
        bool basisSet = false;
        for (const char* q = text; *q;) {
            while (*q == ' ')
                ++q;
            const char* start = q;
            // A call (calc(), min()) is one word.
            for (int depth = 0; *q && (*q != ' ' || depth > 0); ++q)
                depth += *q == '(' ? 1 : (*q == ')' && depth > 0 ? -1 : 0);
            if (q == start)
                break;
            const std::string word(start, size_t(q - start));
            char* end = nullptr;
            const float v = std::strtof(word.c_str(), &end);
            if (end != word.c_str() && *end == 0 && numbers < 2) {
                (numbers++ == 0 ? grow : shrink) = v;
            } else if (word == "auto" || word == "content") {
                basisSet = true;
            } else {
                H5CssLength::create(basis, stringT(word.c_str()));
                if (basis.isCalc())
                    cvtUnits(basis, getFontSize(), 0);
                basisSet = true;
            }
        }
        if (!basisSet)
            basis = H5CssLength(0.0f, H5CssLength::kUnitPx);
    }
    if (!getStyleProperty(NSFlexGrow, false, nullptr))
        record().itemGrow = grow;
    if (!getStyleProperty(NSFlexShrink, false, nullptr))
        record().itemShrink = shrink;
    if (!getStyleProperty(NSFlexBasis, false, nullptr))
        record().itemBasis = basis;
}

void H5ElementTag::avoidFloats() {
    if (!getLayout() || tFlowContexts.open.empty())
        return;
    H5ElementTag* parent = asBox(parentOf(this));
    const H5CSSStyles& s = styles();
    const bool applies =
        parent && inBlockFlow(*this) && !s.margins.left.isKeyword() && !s.margins.right.isKeyword() &&
        (getFlowDisplay() == kFlowRoot || getFlowDisplay() == kFlowFlex || getOverflow() != overflow_visible);
    const FlowContexts::Context& c = tFlowContexts.open.back();
    if (!applies || (c.begin == tFlowContexts.floats.size() && !(mFlow && mFlow->besideFloats)))
        return;
    const edges pb = parent->getBorders(), pp = parent->getPaddings();
    const position& pr = parent->getLayoutRectangle();
    const float contentLeft = pb.left + pp.left, contentRight = pr.width - pb.right - pp.right;
    const position& r = getLayoutRectangle();
    const point at = offsetIn(c.root, parent);
    const float room = std::max(0.0f, contentRight - contentLeft);
    auto declared = [&](const H5CssLength& l) {
        return !l.isSet() ? 0.0f : l.isRelative() ? l.resolve(room) : l.value();
    };
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    // The room beside the floats at y, and where the first of them ends.
    float left = 0.0f, right = 0.0f, below = INFINITY;
    auto beside = [&](float y) {
        left = right = 0.0f;
        below = INFINITY;
        for (size_t i = c.begin; i < tFlowContexts.floats.size(); ++i) {
            const FlowFloat& f = tFlowContexts.floats[i];
            const float fy = f.rect.y - at.y, fx = f.rect.x - at.x;
            if (!(f.rect.width > 0.0f && f.rect.height > 0.0f) || !(fy < y + std::max(r.height, 0.01f)) ||
                !(fy + f.rect.height > y))
                continue;
            if (f.side == 1)
                left = std::max(left, fx + f.rect.width - contentLeft);
            else
                right = std::max(right, contentRight - fx);
            below = std::min(below, fy + f.rect.height);
        }
    };
    // A box of a set width or minimum width that does not fit beside them goes down until it does (a cleared box
    // is left to clear); one of an auto width is narrowed to the room.
    const float base = r.y - (mFlow->clearSide ? 0.0f : mFlow->clearance);
    float y = base;
    beside(y);
    const bool sized = (s.width.isSet() && !s.width.isKeyword()) || (s.minWidth.isSet() && !s.minWidth.isKeyword());
    // The least border-box width it takes: its set width, its content's narrowest (fit-content), else its minimum
    // width.
    float least = r.width;
    const bool fit = fitsContent();
    if (fit) {
        least = minContentWidth(0);
    } else if (sized && !(s.width.isSet() && !s.width.isKeyword())) {
        const edges p = getPaddings(), b = getBorders();
        least = declared(s.minWidth) + (sizesContentBox() ? p.left + p.right + b.left + b.right : 0.0f);
    }
    if (!mFlow->clearSide && (sized || fit)) {
        for (size_t round = 0; round < tFlowContexts.floats.size() && std::isfinite(below); ++round) {
            const float ml = std::max(declared(s.margins.left), left), mr = std::max(declared(s.margins.right), right);
            if (least + ml + mr <= room + 0.01f)
                break;
            y = below;
            beside(y);
        }
        if (y - base != mFlow->clearance) {
            mFlow->clearance = y - base;
            applyCollapsedMargins();
            tFlowFloatsMoved = true;
        }
    }
    // The margins as declared, the larger of each and the room the floats take.
    const float ml = std::max(declared(s.margins.left), left), mr = std::max(declared(s.margins.right), right);
    mFlow->besideFloats = left > 0.0f || right > 0.0f;
    YGNodeRef node = getLayout()->getNode();
    const YGValue nl = YGNodeStyleGetMargin(node, YGEdgeLeft), nr = YGNodeStyleGetMargin(node, YGEdgeRight);
    if (nl.unit == YGUnitPoint && nl.value == ml && nr.unit == YGUnitPoint && nr.value == mr)
        return;
    YGNodeStyleSetMargin(node, YGEdgeLeft, ml);
    YGNodeStyleSetMargin(node, YGEdgeRight, mr);
    tFlowFloatsMoved = true;
}

// ---- absolute boxes ----

point H5ElementTag::absoluteStaticPosition() {
    H5ElementTag* parent = asBox(getParent().get());
    if (!parent)
        return point{};
    const edges b = parent->getBorders(), p = parent->getPaddings();
    point at{b.left + p.left, b.top + p.top};
    const int self = indexIn(parent);
    // In inline content: where its line put it.
    const FlowState::Run* run = nullptr;
    if (parent->hasFlowRuns())
        for (const std::unique_ptr<FlowState::Run>& r : parent->mFlow->runs)
            if (r->begin <= self && self < r->end)
                run = r.get();
    if (parent->mFlowInlineRoot || parent->mFlowRole == kRolePlaced || run)
        return mFlow ? mFlow->staticPos : at;
    const FlowDisplay pd = parent->getFlowDisplay();
    if (pd == kFlowFlex || pd == kFlowInlineFlex || !parent->getLayout())
        return at;
    // After the block (or the anonymous block) before it, and that block's bottom margin.
    YGNodeRef node = parent->getLayout()->getNode();
    for (int i = self - 1; i >= 0; --i) {
        if (parent->hasFlowRuns())
            for (const std::unique_ptr<FlowState::Run>& r : parent->mFlow->runs)
                if (r->begin <= i && i < r->end) {
                    at.y = YGNodeLayoutGetTop(r->node) + YGNodeLayoutGetHeight(r->node);
                    return at;
                }
        H5ElementTag* c = asBox(parent->getChild(i).get());
        if (c && inBlockFlow(*c) && c->getLayout() && YGNodeGetParent(c->getLayout()->getNode()) == node) {
            YGNodeRef cn = c->getLayout()->getNode();
            at.y = YGNodeLayoutGetTop(cn) + YGNodeLayoutGetHeight(cn) + outerBottom(*c, 0);
            return at;
        }
    }
    return at;
}

void H5ElementTag::layoutAbsolute(float dt) {
    H5CssLayout* layout = getLayout();
    H5ElementTag* parent = asBox(getParent().get());
    if (!layout || !parent) {
        H5Element::layout(dt);
        return;
    }
    YGNodeRef node = layout->getNode();
    // A node moved in with its box under a new parent leaves it (the parent's next layout is without it).
    if (YGNodeGetParent(node))
        layout->detach();
    if (mFlow && mFlow->floatSide) {
        // A float: its own size against its parent's content box (declared, or from its content up to the room),
        // then at the parent's left or right content edge, as high as it may stand: not above where it stands in
        // flow or above an earlier float, beside the earlier floats it meets if it fits there, else below them.
        // In an inline box: against the content box of the block whose lines hold it (in the inline box's place).
        H5ElementTag* holder = parent;
        point shift{};
        if (parent->mFlowRole == kRolePlaced)
            if (H5ElementTag* root = flowRootOf(this)) {
                holder = root;
                shift = offsetIn(root, parent);
            }
        const position& pr = holder->getLayoutRectangle();
        const edges pb = holder->getBorders(), pp = holder->getPaddings();
        const float left = pb.left + pp.left - shift.x,
                    right = std::max(left, pr.width - pb.right - pp.right - shift.x);
        const float room = right - left;
        const H5CSSStyles& fs = styles();
        const bool contentBox = sizesContentBox();
        if (fs.width.isSet() && fs.width.isRelative()) {
            const edges pad = getPaddings(), bor = getBorders();
            YGNodeStyleSetWidth(node, fs.width.resolve(room) +
                                          (contentBox ? pad.left + pad.right + bor.left + bor.right : 0.0f));
        }
        const float w = fs.width.isSet() && !fs.width.isKeyword() ? room : NAN;
        layoutAloneNode(node, *mFlow, w, NAN, room);
        const float bw = YGNodeLayoutGetWidth(node), bh = YGNodeLayoutGetHeight(node);
        const float ml = YGNodeLayoutGetMargin(node, YGEdgeLeft), mr = YGNodeLayoutGetMargin(node, YGEdgeRight);
        const float mt = YGNodeLayoutGetMargin(node, YGEdgeTop), mb = YGNodeLayoutGetMargin(node, YGEdgeBottom);
        const float mw = bw + ml + mr, mh = bh + mt + mb;
        // The earlier floats: those the walk placed in the formatting context (in the parent's box), else the
        // parent's.
        static thread_local std::vector<std::pair<position, uint8_t>> tEarlier;
        std::vector<std::pair<position, uint8_t>>& earlier = tEarlier;
        earlier.clear();
        FlowContexts::Context* context = tFlowContexts.open.empty() ? nullptr : &tFlowContexts.open.back();
        const point parentAt = context ? offsetIn(context->root, parent) : point{};
        if (context) {
            for (size_t i = context->begin; i < tFlowContexts.floats.size(); ++i) {
                const FlowFloat& f = tFlowContexts.floats[i];
                earlier.emplace_back(
                    position{f.rect.x - parentAt.x, f.rect.y - parentAt.y, f.rect.width, f.rect.height}, f.side);
            }
        } else {
            for (const ObjectPtr<H5Element>& c : parent->mChildren) {
                if (c.get() == this)
                    break;
                H5ElementTag* f = asBox(c.get());
                if (f && f->mAbsoluteAlone && f->mFlow && f->mFlow->floatSide && f->getDisplay() != display_none)
                    earlier.emplace_back(f->mFlow->floatRect, f->mFlow->floatSide);
            }
        }
        float y = absoluteStaticPosition().y;
        // Not above an earlier float, and below those on the sides it clears.
        for (const auto& [q, side] : earlier)
            y = std::max(y, (side & mFlow->clearSide) ? q.y + q.height : q.y);
        float l = left, r = right;
        for (size_t round = 0; round <= earlier.size(); ++round) {
            l = left;
            r = right;
            float next = INFINITY;
            for (const auto& [q, side] : earlier)
                if (q.y + q.height > y && (q.y < y + mh || (mh <= 0.0f && q.y <= y))) {
                    if (side == 1)
                        l = std::max(l, q.x + q.width);
                    else
                        r = std::min(r, q.x);
                    next = std::min(next, q.y + q.height);
                }
            if (!std::isfinite(next) || r - l >= mw - 0.01f)
                break;
            y = next;
        }
        const float x = mFlow->floatSide == 1 ? l : r - mw;
        const position placed{x, y, mw, mh};
        const position& was = mFlow->floatRect;
        // Lines beside it are laid out again (see updateFlowExclusions).
        if (placed.x != was.x || placed.y != was.y || placed.width != was.width || placed.height != was.height)
            tFlowFloatsMoved = true;
        mFlow->floatRect = placed;
        if (context && getDisplay() != display_none)
            tFlowContexts.floats.push_back(
                FlowFloat{position{x + parentAt.x, y + parentAt.y, mw, mh}, mFlow->floatSide});
        setLayoutRectangle(position{x + ml, y + mt, std::isnan(bw) ? 0.0f : bw, std::isnan(bh) ? 0.0f : bh});
        return;
    }
    // The containing block's padding box, and the parent's place in the containing block's border box (the walk
    // placed every box above this one already).
    float ox = 0.0f, oy = 0.0f, cbLeft = 0.0f, cbTop = 0.0f, cbWidth = 0.0f, cbHeight = 0.0f;
    H5ElementTag* cb = nullptr;
    // The document node above a frame's tree stands for the frame's viewport.
    H5ElementTag* frameView = nullptr;
    for (H5ElementTag* e = parent; e;) {
        if (e->getTagName().c_str()[0] == '#') {
            frameView = e;
            break;
        }
        if (e->mPositionDeclared || e->isPositionFixed()) {
            cb = e;
            break;
        }
        const position& r = e->getLayoutRectangle();
        ox += r.x;
        oy += r.y;
        e = asBox(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID())));
    }
    if (frameView) {
        cbWidth = frameView->getLayoutRectangle().width;
        cbHeight = frameView->getLayoutRectangle().height;
    } else if (cb) {
        const position& r = cb->getLayoutRectangle();
        const edges b = cb->getBorders();
        cbLeft = b.left;
        cbTop = b.top;
        cbWidth = std::max(0.0f, r.width - b.left - b.right);
        cbHeight = std::max(0.0f, r.height - b.top - b.bottom);
    } else if (ObjectPtr<H5Document> doc = getDocument()) {
        cbWidth = float(doc->getWidth());
        cbHeight = float(doc->getHeight());
    }
    const H5CSSStyles& s = styles();
    auto resolve = [](const H5CssLength& l, float base) {
        return !l.isSet() || l.isKeyword() ? NAN : l.resolve(base);
    };
    const float left = resolve(s.offsets.left, cbWidth), right = resolve(s.offsets.right, cbWidth);
    const float top = resolve(s.offsets.top, cbHeight), bottom = resolve(s.offsets.bottom, cbHeight);
    // Percentages of the containing block; a content-box size takes the padding and border.
    const bool contentBox = sizesContentBox();
    const edges pad = getPaddings(), bor = getBorders();
    if (s.width.isSet() && s.width.isRelative())
        YGNodeStyleSetWidth(node, s.width.resolve(cbWidth) +
                                      (contentBox ? pad.left + pad.right + bor.left + bor.right : 0.0f));
    if (s.height.isSet() && s.height.isRelative())
        YGNodeStyleSetHeight(node, s.height.resolve(cbHeight) +
                                       (contentBox ? pad.top + pad.bottom + bor.top + bor.bottom : 0.0f));
    const float roomX = std::max(0.0f, cbWidth - (std::isnan(left) ? 0.0f : left) - (std::isnan(right) ? 0.0f : right));
    const float roomY =
        std::max(0.0f, cbHeight - (std::isnan(top) ? 0.0f : top) - (std::isnan(bottom) ? 0.0f : bottom));
    // A declared size as it is; an auto one stretched between two set insets, else from the content up to the room.
    const bool sizedX = s.width.isSet() && !s.width.isKeyword(), sizedY = s.height.isSet() && !s.height.isKeyword();
    const bool stretchX = !sizedX && !std::isnan(left) && !std::isnan(right);
    const bool stretchY = !sizedY && !std::isnan(top) && !std::isnan(bottom);
    const float w = sizedX ? cbWidth : stretchX ? roomX : NAN, h = sizedY ? cbHeight : stretchY ? roomY : NAN;
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    layoutAloneNode(node, *mFlow, w, h, roomX);
    const float bw = YGNodeLayoutGetWidth(node), bh = YGNodeLayoutGetHeight(node);
    const float ml = YGNodeLayoutGetMargin(node, YGEdgeLeft), mr = YGNodeLayoutGetMargin(node, YGEdgeRight);
    const float mt = YGNodeLayoutGetMargin(node, YGEdgeTop), mb = YGNodeLayoutGetMargin(node, YGEdgeBottom);
    // Offsets from the containing block's padding edges; an axis whose offsets are both auto keeps the static
    // position (where the box would stand in flow).
    point st{};
    if ((std::isnan(left) && std::isnan(right)) || (std::isnan(top) && std::isnan(bottom)))
        st = absoluteStaticPosition();
    float x = !std::isnan(left)    ? cbLeft + left + ml - ox
              : !std::isnan(right) ? cbLeft + cbWidth - right - mr - bw - ox
                                   : st.x + ml;
    float y = !std::isnan(top)      ? cbTop + top + mt - oy
              : !std::isnan(bottom) ? cbTop + cbHeight - bottom - mb - bh - oy
                                    : st.y + mt;
    setLayoutRectangle(position{x, y, std::isnan(bw) ? 0.0f : bw, std::isnan(bh) ? 0.0f : bh});
}

void H5ElementTag::placeFixedStatic() {
    H5CssLayout* layout = getLayout();
    H5ElementTag* parent = asBox(getParent().get());
    if (!layout || !parent)
        return;
    const H5CssOffsets& o = styles().offsets;
    auto none = [](const H5CssLength& l) { return !l.isSet() || l.isKeyword(); };
    const bool autoX = none(o.left) && none(o.right), autoY = none(o.top) && none(o.bottom);
    point at{NAN, NAN};
    if (autoX || autoY) {
        // The static position in the parent, then the parent's place in the view.
        point st = absoluteStaticPosition();
        for (H5Element* e = parent; e && (e->getType() & kTypeBox); e = parentOf(e)) {
            const position& r = e->getLayoutRectangle();
            st.x += r.x;
            st.y += r.y;
        }
        at = point{autoX ? st.x : NAN, autoY ? st.y : NAN};
    }
    if (!mFlow)
        mFlow = std::make_unique<FlowState>();
    point& was = mFlow->fixedStatic;
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (same(at.x, was.x) && same(at.y, was.y))
        return;
    was = at;
    // This frame's place at once; the node keeps it for the frames that follow.
    YGNodeRef node = layout->getNode();
    position r = getLayoutRectangle();
    if (autoX) {
        YGNodeStyleSetPosition(node, YGEdgeLeft, at.x);
        r.x = at.x + YGNodeLayoutGetMargin(node, YGEdgeLeft);
    }
    if (autoY) {
        YGNodeStyleSetPosition(node, YGEdgeTop, at.y);
        r.y = at.y + YGNodeLayoutGetMargin(node, YGEdgeTop);
    }
    setLayoutRectangle(r);
}

void H5ElementTag::invalidateFlow() {
    if (mFlow) {
        mFlow->itemsValid = false;
        mFlow->recheck = false;
        for (const std::unique_ptr<FlowState::Run>& r : mFlow->runs) {
            r->state.itemsValid = false;
            YGNodeMarkDirty(r->node);
        }
    }
    if (getLayout() && mFlowInlineRoot)
        getLayout()->markDirty();
    // An atom's new size moves the lines it stands on.
    if (mFlowRole == kRoleAtom)
        if (H5ElementTag* outer = flowRootOf(this))
            outer->invalidateFlow();
}

H5ElementTag* H5ElementTag::flowRootOf(H5Element* e) {
    for (H5Element* p = e ? static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID())) : nullptr; p;
         p = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(p->getParentID()))) {
        H5ElementTag* box = asBox(p);
        if (!box)
            return nullptr;
        if (box->mFlowInlineRoot || box->hasFlowRuns())
            return box;
        if (box->mFlowRole != kRolePlaced)
            return nullptr;
    }
    return nullptr;
}

} // namespace tovri
