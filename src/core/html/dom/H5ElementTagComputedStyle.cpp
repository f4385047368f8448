// The computed style of box elements: property texts with inheritance, the render-style pass, element fonts and
// the computed values that scripts query.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/html/dom/H5PassLevel.h"
#include "core/helper/Profiler.h"
#include "core/html/css/H5CssGradient.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/CssBorderImage.h"
#include "core/html/style/H5BackGround.h"
#include "core/html/style/PropertyParser.h"

namespace tovri {

namespace {

const char* const kBorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";

// Font sizes by the default size 9..16 (rows) and the keywords xx-small..xx-large (columns).
const int kFontSizeTable[8][7] = {
    {9, 9, 9, 9, 11, 14, 18},   {9, 9, 9, 10, 12, 15, 20},  {9, 9, 9, 11, 13, 17, 22},   {9, 9, 10, 12, 14, 18, 24},
    {9, 9, 10, 13, 16, 20, 26}, {9, 9, 11, 14, 17, 21, 28}, {9, 10, 12, 15, 17, 23, 30}, {9, 10, 13, 16, 18, 24, 32},
};

H5ElementTag* boxParentOf(const H5Element* e) {
    H5Element* p = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
    return p && (p->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(p) : nullptr;
}

int keywordFontSize(int k, int base) {
    if (base >= 9 && base <= 16 && k <= 6)
        return kFontSizeTable[base - 9][k];
    switch (k) {
    case 0:
        return 3 * base / 5;
    case 1:
        return 3 * base / 4;
    case 2:
        return 8 * base / 9;
    case 3:
        return base;
    case 4:
        return 6 * base / 5;
    case 5:
        return 3 * base / 2;
    case 6:
        return 2 * base;
    default:
        return base;
    }
}

// A style value of the layout node resolved against a parent extent: points as they are, percentages of the
// extent, undefined and auto as NaN.
float resolveValue(YGValue v, float extent) {
    if (v.unit == YGUnitPoint)
        return v.value;
    if (v.unit == YGUnitPercent)
        return v.value * extent / 100.0f;
    if (v.unit == YGUnitCalc)
        return YGCalcResolve(v.value, extent);
    return NAN;
}

const char* alignText(YGAlign a) {
    static const char* const kTexts[] = {"auto",    "flex-start", "center",        "flex-end",
                                         "stretch", "baseline",   "space-between", "space-around"};
    const int i = static_cast<int>(a);
    return i >= 0 && i < 8 ? kTexts[i] : "";
}

const char* justifyText(YGJustify j) {
    static const char* const kTexts[] = {"flex-start",    "center",       "flex-end",
                                         "space-between", "space-around", "space-evenly"};
    const int i = static_cast<int>(j);
    return i >= 0 && i < 6 ? kTexts[i] : "flex-start";
}

const char* wrapText(YGWrap w) {
    switch (w) {
    case YGWrapWrap:
        return "Wrap";
    case YGWrapWrapReverse:
        return "WrapReverse";
    default:
        return "NoWrap";
    }
}

stringT marginsText(float l, float t, float r, float b) {
    auto px = [](float v) { return cssPixelsText(v); };
    if (l == r && t == b)
        return l == t ? px(t) : px(t) + " " + px(l);
    if (l != r)
        return px(t) + " " + px(r) + " " + px(b) + " " + px(l);
    return px(t) + " " + px(l) + " " + px(b);
}

} // namespace

// ---- property texts ----

const char* H5ElementTag::getStyleProperty(const char* name, bool inherit, const char* fallback) {
    if (!name)
        return fallback;
    return getStyleProperty(NameString(name), inherit, fallback);
}

const char* H5ElementTag::getStyleProperty(const NameString& name, bool inherit, const char* fallback) {
    const H5PropertyValue* v = getStyleValue(name, inherit);
    return v ? v->text.c_str() : fallback;
}

namespace {

// The inherited answers of the style pass under way (see InheritedReads): a few recent ones, enough for a child to
// find its parent's. Valid while the declarations read do not change: within a pass, and until class rules are
// matched again.
struct InheritedAnswer {
    const H5ElementTag* box = nullptr;
    uint16_t name = 0;
    const H5PropertyValue* value = nullptr;
};
constexpr unsigned kInheritedAnswers = 32;
thread_local InheritedAnswer tInheritedAnswers[kInheritedAnswers];
thread_local unsigned tInheritedNext = 0;
thread_local int tInheritedDepth = 0;
thread_local uint32_t tInheritedFlushes = 0;

void forgetInheritedAnswers() {
    for (InheritedAnswer& a : tInheritedAnswers)
        a = InheritedAnswer();
}

const InheritedAnswer* findInheritedAnswer(const H5ElementTag* box, uint16_t name) {
    for (const InheritedAnswer& a : tInheritedAnswers)
        if (a.box == box && a.name == name)
            return &a;
    return nullptr;
}

} // namespace

H5ElementTag::InheritedReads::InheritedReads(const H5ElementTag* box) {
    if (tInheritedDepth++ == 0) {
        forgetInheritedAnswers();
        tInheritedFlushes = sClassStyleFlushes;
        return;
    }
    // The box's own declarations are about to be made again: answers of its own are no longer its.
    for (InheritedAnswer& a : tInheritedAnswers)
        if (a.box == box)
            a = InheritedAnswer();
}

H5ElementTag::InheritedReads::~InheritedReads() {
    --tInheritedDepth;
}

const H5PropertyValue* H5ElementTag::getStyleValue(const NameString& name, bool inherit) {
    flushClassStyles();
    const bool keep = inherit && tInheritedDepth > 0 && name.getId() != 0;
    if (keep && tInheritedFlushes != sClassStyleFlushes) {
        forgetInheritedAnswers();
        tInheritedFlushes = sClassStyleFlushes;
    }
    // Walks up iteratively while the value is "inherit", or missing and inherited; in a pass, up to an ancestor
    // whose answer is kept.
    H5ElementTag* e = this;
    const H5PropertyValue* v = nullptr;
    for (;;) {
        v = e->declared(name);
        // "initial" gives the initial value (as no declaration does, but not inherited); "unset" is no declaration.
        if (v && v->isInitial()) {
            v = nullptr;
            break;
        }
        if (v && v->isUnset())
            v = nullptr;
        if ((v && v->isInherit()) || (!v && inherit)) {
            H5ElementTag* parent = boxParentOf(e);
            if (parent) {
                if (keep)
                    if (const InheritedAnswer* a = findInheritedAnswer(parent, name.getId())) {
                        v = a->value;
                        break;
                    }
                e = parent;
                continue;
            }
            // "inherit" on the top box: the property's initial value, as a box that declares nothing has.
            v = nullptr;
        }
        break;
    }
    if (keep) {
        tInheritedAnswers[tInheritedNext] = InheritedAnswer{this, name.getId(), v};
        tInheritedNext = (tInheritedNext + 1) % kInheritedAnswers;
    }
    return v;
}

namespace {

bool isCustomName(csstext::View name) {
    return name.size() >= 2 && name[0] == '-' && name[1] == '-';
}

// The custom properties being substituted on this thread, innermost last: a name met again is a cycle.
constexpr size_t kMaxVarDepth = 32;
thread_local const char* tVarStack[kMaxVarDepth];
thread_local size_t tVarDepth = 0;

// Builds the substituted block of one box: custom properties first (each as its references give it), then the
// other declarations.
class VarSubstitution {
public:
    VarSubstitution(H5ElementTag& box, const H5Style& declared, H5Style& out)
        : mBox(box), mDeclared(declared), mOut(out) {}

    // The custom property's value for the box: true and its text appended, or false when it has none (not
    // declared anywhere up, invalid, or part of a cycle).
    bool custom(csstext::View name, stringT& text) {
        if (!isCustomName(name))
            return false;
        const NameString id = NameString::find(fromView(name));
        if (id.empty())
            return false;
        const H5PropertyValue* own = mDeclared.find(id);
        if (own && !own->isInherit() && !own->isUnset() && !own->isInitial()) {
            if (!own->hasVar()) {
                text.append(own->text);
                return true;
            }
            if (const H5PropertyValue* done = mOut.find(id)) {
                if (done->text.empty())
                    return false;
                text.append(done->text);
                return true;
            }
            for (size_t i = 0; i < tVarDepth; ++i)
                if (std::strcmp(tVarStack[i], id.c_str()) == 0)
                    return false;
            if (tVarDepth >= kMaxVarDepth)
                return false;
            tVarStack[tVarDepth++] = id.c_str();
            stringT value;
            const bool ok = substitute(csstext::View(own->text.c_str(), own->text.size()), value);
            --tVarDepth;
            // A cycle found on the way marked this name already: it stays invalid.
            if (const H5PropertyValue* done = mOut.find(id))
                if (done->text.empty())
                    return false;
            mOut.addParsedProperty(id, ok ? value : stringT(), own->important);
            if (!ok)
                return false;
            text.append(value);
            return true;
        }
        if (own && own->isInitial())
            return false;
        // Inherited: the parent's value, its own var() already substituted.
        H5Element* p = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mBox.getParentID()));
        if (!p || !(p->getType() & H5Element::kTypeBox))
            return false;
        const H5PropertyValue* up = static_cast<H5ElementTag*>(p)->getStyleValue(id, true);
        if (!up || up->text.empty())
            return false;
        text.append(up->text);
        return true;
    }

    bool substitute(csstext::View value, stringT& out) {
        return cssSubstituteVars(value, out, [this](csstext::View name, stringT& text) { return custom(name, text); });
    }

    void run() {
        for (const auto& kv : mDeclared.properties) {
            if (!kv.second.hasVar() || !isCustomName(csstext::View(kv.first.c_str())))
                continue;
            stringT ignored;
            custom(csstext::View(kv.first.c_str()), ignored);
        }
        for (const auto& kv : mDeclared.properties) {
            const H5PropertyValue& v = kv.second;
            const NameString& name = kv.first;
            if (!v.hasVar() || isCustomName(csstext::View(name.c_str())))
                continue;
            stringT value;
            bool ok = substitute(csstext::View(v.text.c_str(), v.text.size()), value);
            const csstext::View n(name.c_str());
            stringT folded, worked, environment;
            csstext::View text(value.c_str(), value.size());
            if (ok && cssCallsEnv(text)) {
                ok = cssResolveEnv(text, environment);
                text = csstext::View(environment.c_str(), environment.size());
            }
            if (ok && cssCallsMath(text)) {
                ok = cssResolveMath(text, worked);
                text = csstext::View(worked.c_str(), worked.size());
            }
            if (ok && cssFoldCase(n, text, folded))
                text = csstext::View(folded.c_str(), folded.size());
            const bool valid = ok && !csstext::trim(text).empty() && cssValueReadable(n, text);
            if (H5Style::isShorthand(name)) {
                // Its longhands, where the box declares none of its own.
                if (!valid)
                    continue;
                H5Style expanded;
                expanded.addProperty(name, stringT(text.data(), unsigned(text.size())).c_str(), nullptr, v.important);
                mOut.flags |= expanded.flags;
                for (const auto& e : expanded.properties)
                    if (!mDeclared.find(e.first))
                        mOut.addParsedProperty(e.first, e.second.text, e.second.important);
                continue;
            }
            // Invalid where it is used: as if unset.
            mOut.addParsedProperty(name, valid ? stringT(text.data(), unsigned(text.size())) : stringT("unset"),
                                   v.important);
        }
    }

private:
    H5ElementTag& mBox;
    const H5Style& mDeclared;
    H5Style& mOut;
};

} // namespace

void H5ElementTag::substituteVariables() {
    if (!mRuleStyle->hasVar()) {
        if (mRare && mRare->substituted)
            mRare->substituted = nullptr;
        return;
    }
    ObjectPtr<H5Style> out(new H5Style());
    // Kept while it is built: the parent's values read on the way do not come back to this box.
    const ObjectPtr<H5Style> declaredHere = mRuleStyle;
    VarSubstitution(*this, *declaredHere, *out).run();
    // The same answers keep their block, so that values read before stay where they are.
    ObjectPtr<H5Style>& kept = rare().substituted;
    if (!kept || !kept->sameDeclarations(*out))
        kept = out;
}

constinit thread_local H5ElementTag::StylePassCounter H5ElementTag::sStylePasses;
constinit thread_local const H5ElementTag* H5ElementTag::sPassParent[2] = {nullptr, nullptr};

const H5ElementTag* H5ElementTag::inheritingFrom(const NameString& name, uint32_t pass, bool animated) {
    flushClassStyles();
    const H5PropertyValue* own = declared(name);
    if (own && !own->isInherit() && !own->isUnset())
        return nullptr;
    const H5ElementTag* parent = boxParentOf(this);
    // An animated parent's computed values are not its declared ones.
    if (!parent || (parent->animationPart() && !animated))
        return nullptr;
    const int at = pass == element_dirty_layout_styles ? 0 : 1;
    if (sPassParent[at] != parent && parent->isDirty(pass))
        return nullptr;
    return parent;
}

namespace {

// Marks the box whose children a style pass goes through, for the pass's length.
class PassParent {
public:
    PassParent(const H5ElementTag*& slot, const H5ElementTag* box) : mSlot(slot), mSaved(slot) { slot = box; }
    ~PassParent() { mSlot = mSaved; }

private:
    const H5ElementTag*& mSlot;
    const H5ElementTag* mSaved;
};

} // namespace

visibility H5ElementTag::getVisibility(bool own) const {
    // Walks up iteratively while the value is inherit; visible above the top box, as the built-in sheet gives the
    // root.
    const H5ElementTag* e = this;
    visibility v = visibility(int(styles().visibility));
    if (own)
        return v;
    while (v == visibility_inherit) {
        e = boxParentOf(e);
        if (!e)
            return visibility_visible;
        v = visibility(int(e->styles().visibility));
    }
    return v;
}

// ---- passes ----

void H5ElementTag::parseRenderStyles(bool force) {
    if (!force && !isDirty(element_dirty_render_styles))
        return;
    TW_PROFILE_SCOPE(__FUNCTION__, "parseRenderStyles");
    sStylePasses.render.fetch_add(1, std::memory_order_relaxed);
    InheritedReads reads(this);
    substituteVariables();
    PropertyParser parser(this);
    // Inherited: the parent's computed value when it has one, so that deep chains do not walk up for it.
    pointer_events pe = pointer_events_auto;
    if (const H5ElementTag* from = inheritingFrom(NSPointerEvents, element_dirty_render_styles, true))
        pe = from->getPointerEvents();
    else
        parser.parse<pointer_events>(pe, NSPointerEvents, "auto", "auto;none", true, pointer_events_auto);
    setPointerEvents(pe);

    if (H5CssBorders* b = styles().borders) {
        H5CssBorders::Side* s = b->sides;
        parser.parse(s[H5CssBorders::kLeft].color, NSBorderLeftColor, false, WebColor::kBlack);
        parser.parse(s[H5CssBorders::kRight].color, NSBorderRightColor, false, WebColor::kBlack);
        parser.parse(s[H5CssBorders::kTop].color, NSBorderTopColor, false, WebColor::kBlack);
        parser.parse(s[H5CssBorders::kBottom].color, NSBorderBottomColor, false, WebColor::kBlack);
        parser.parse<BorderStyle>(s[H5CssBorders::kLeft].style, NSBorderLeftStyle, "none", kBorderStyles, false,
                                  BorderStyle_none);
        parser.parse<BorderStyle>(s[H5CssBorders::kRight].style, NSBorderRightStyle, "none", kBorderStyles, false,
                                  BorderStyle_none);
        parser.parse<BorderStyle>(s[H5CssBorders::kTop].style, NSBorderTopStyle, "none", kBorderStyles, false,
                                  BorderStyle_none);
        parser.parse<BorderStyle>(s[H5CssBorders::kBottom].style, NSBorderBottomStyle, "none", kBorderStyles, false,
                                  BorderStyle_none);
        static const char* const kRadii[8] = {"border-top-left-radius-x",     "border-top-left-radius-y",
                                              "border-top-right-radius-x",    "border-top-right-radius-y",
                                              "border-bottom-right-radius-x", "border-bottom-right-radius-y",
                                              "border-bottom-left-radius-x",  "border-bottom-left-radius-y"};
        const stringT none;
        for (int i = 0; i < 8; ++i)
            parser.parse(b->radius.radii[i], kRadii[i], false, H5CssLength::kZero, none);
    }
    if (H5CssBorders* o = styles().outline) {
        WebColor c;
        parser.parse(c, NSOutlineColor, false, WebColor::kBlack);
        BorderStyle st = BorderStyle_none;
        parser.parse<BorderStyle>(st, NSOutlineStyle, "none", kBorderStyles, false, BorderStyle_none);
        for (auto& side : o->sides) {
            side.color = c;
            side.style = st;
        }
    }

    // The opacity a parent's animation or transition gives is the one its children take.
    if (const H5ElementTag* from = inheritingFrom(NSOpacity, element_dirty_render_styles, true)) {
        styles().opacity = from->styles().opacity;
    } else {
        float opacity = 1.0f;
        parser.parse(opacity, NSOpacity, true, 1.0f);
        if (!(opacity >= 0.0f))
            opacity = 0.0f;
        if (opacity > 1.0f)
            opacity = 1.0f;
        styles().opacity = H5CssNumber<float>(opacity);
    }

    if (const H5ElementTag* from = inheritingFrom(NSColor, element_dirty_render_styles))
        styles().color = from->styles().color;
    else
        parser.parseColor();
    parser.parse(styles().textShadow, NSTextShadow, false);
    {
        // Several text shadows are kept in the rare record; one stays the style's (which animations move).
        const H5PropertyValue* v = getStyleValue(NSTextShadow, false);
        std::vector<H5CssShadow> layers;
        if (v && (!cssParseTextShadows(toView(v->text), layers) || layers.size() < 2))
            layers.clear();
        const int fontSize = getFont() ? getFont()->size : 16;
        for (H5CssShadow& s : layers) {
            for (H5CssLength* l : {&s.x, &s.y, &s.blur})
                cvtUnits(*l, fontSize, 0);
            if (!s.hasColor)
                s.color = styles().color;
        }
        if (!layers.empty())
            rare().textShadows = std::move(layers);
        else if (mRare)
            mRare->textShadows.clear();
    }
    {
        static const NameString kBoxShadow("box-shadow");
        const H5PropertyValue* v = getStyleValue(kBoxShadow, false);
        std::vector<H5CssShadow> layers;
        if (v && !cssParseShadows(toView(v->text), layers))
            layers.clear();
        const int fontSize = getFont() ? getFont()->size : 16;
        for (H5CssShadow& s : layers) {
            for (H5CssLength* l : {&s.x, &s.y, &s.blur, &s.spread})
                cvtUnits(*l, fontSize, 0);
            if (!s.hasColor)
                s.color = styles().color;
        }
        // Kept in the box's rare record, made only for a box with shadows.
        if (!layers.empty())
            rare().shadows = std::move(layers);
        else if (mRare)
            mRare->shadows.clear();
    }
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "parse_backgroud");
        parseBackground(*this, styles().background);
    }
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "parseBorderImage");
        // A border without an image declared needs no record (the one of no image is what parsing would leave).
        if (H5CssBorders* borders = styles().borders) {
            const char* source = getStyleProperty(NSBorderImageSource, false, "");
            const char* part = getStyleProperty(NSBorderImagePosition, false, "");
            if (!borders->borderImage && ((source && *source) || (part && *part)))
                borders->borderImage = std::make_unique<CssBorderImage>();
            parseBorderImage(*this, borders->borderImage.get());
        }
    }
    {
        TW_PROFILE_SCOPE(__FUNCTION__, "parseAnimation");
        parseAnimation(styles(), styles());
    }
    render_layer layer = render_layer_none;
    parser.parse<render_layer>(layer, "-tovri-render-layer", "none", "none;composite", false, render_layer_none);
    mRenderLayer = layer;

    // A child whose layout styles are pending is left to its own update, which merges its inline block first.
    PassParent passing(sPassParent[1], this);
    for (size_t i = 0; i < mChildren.size(); ++i)
        if (H5Element* child = mChildren[i].get())
            if (force || !child->isDirty(element_dirty_layout_styles))
                hf_passLevel([&] { child->parseRenderStyles(force); });
    clearDirty(element_dirty_render_styles);
    mRenderStylesParsed = true;
}

void H5ElementTag::parseFont() {
    TW_PROFILE_SCOPE(__FUNCTION__, "parseFont");
    // A box that declares no font property has its parent's font.
    if (!mRuleStyle->find(NSFontSize)) {
        const H5ElementTag* from = inheritingFrom(NSFontFamily, element_dirty_layout_styles);
        if (from && from == inheritingFrom(NSFontWeight, element_dirty_layout_styles) &&
            from == inheritingFrom(NSFontStyle, element_dirty_layout_styles) &&
            from == inheritingFrom(NSTextDecoration, element_dirty_layout_styles) && getDocument()) {
            record().font = from->record().font;
            record().fontSize = from->record().fontSize;
            record().fontSizeKeyword = from->record().fontSizeKeyword;
            return;
        }
    }
    static const stringT kSizeKeywords("xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger");
    const H5PropertyValue* sizeValue = getStyleValue(NSFontSize, false);
    const char* family = getStyleProperty(NSFontFamily, true, "inherit");
    const char* weight = getStyleProperty(NSFontWeight, true, "normal");
    const char* style = getStyleProperty(NSFontStyle, true, "normal");
    const char* decoration = getStyleProperty(NSTextDecoration, true, "none");
    ObjectPtr<H5Document> doc = getDocument();
    const int base = doc ? doc->getDefaultFontSize() : 16;
    H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    const int parentSize = parent && (parent->getType() & kTypeBox) ? parent->getFontSize() : base;
    int size = parentSize;
    int keyword = parent && (parent->getType() & kTypeBox) ? static_cast<H5ElementTag*>(parent)->record().fontSizeKeyword
                                                            : 3;
    if (sizeValue) {
        H5CssLength length = sizeValue->length(kSizeKeywords);
        keyword = -1;
        if (length.isKeyword()) {
            size = keywordFontSize(length.keywordIndex(), base);
            keyword = length.keywordIndex() <= 6 ? length.keywordIndex() : -1;
        } else if (!length.isSet()) {
            size = parentSize;
            keyword = parent && (parent->getType() & kTypeBox)
                          ? static_cast<H5ElementTag*>(parent)->record().fontSizeKeyword
                          : 3;
        } else if (length.unit() == H5CssLength::kUnitPercent) {
            size = static_cast<int>(static_cast<float>(length.value() * parentSize / 100.0));
        } else if (doc) {
            size = doc->cvtUnits(length, parentSize, parentSize);
        } else {
            size = cvtUnits(length, parentSize, 0);
        }
    }
    // In standards mode a size from a keyword (the initial `medium` too) depends on the family, as in browsers:
    // the family `monospace` alone takes its smaller default (13 px for 16).
    if (keyword >= 0 && doc && doc->isStandardsMode()) {
        const char* f = family;
        while (*f == ' ')
            ++f;
        size_t n = std::strlen(f);
        while (n > 0 && f[n - 1] == ' ')
            --n;
        const bool mono = n == 9 && strncasecmp(f, "monospace", 9) == 0;
        size = keywordFontSize(keyword, mono ? (base * 13 + 8) / 16 : base);
    }
    StyleRecord& r = record();
    r.fontSize = size;
    r.fontSizeKeyword = int8_t(keyword);
    if (doc) {
        if (const FontItem* item = doc->getFont(family, size, weight, style, decoration))
            r.font = *item;
        r.fontSize = r.font.size;
    } else {
        r.font.size = size;
    }
}

bool H5ElementTag::allInlineChild() {
    for (const auto& child : mChildren)
        if (child && !(child->getType() & kTypeText))
            return false;
    return true;
}

// ---- computed-value queries ----

stringT H5ElementTag::getComputedValue(const stringT& name) {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return stringT();
    if (ObjectPtr<H5Element> body = doc->getBody())
        body->needUpdate(true);
    doc->updateBodyForRead();

    YGNodeRef node = getLayout() ? getLayout()->getNode() : nullptr;
    H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    const position parentBox = parent ? parent->getLayoutRectangle() : position();
    auto px = [](float v) { return cssPixelsText(v); };
    static const YGEdge kEdges[4] = {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom};
    static const char* const kSides[4] = {"left", "top", "right", "bottom"};

    if (node) {
        for (int i = 0; i < 4; ++i) {
            if (name == kSides[i] && doc->isStandardsMode() &&
                YGNodeStyleGetPositionType(node) != YGPositionTypeAbsolute) {
                // A box in flow answers its offsets as declared, not where the flow put it: an auto side is the
                // other side's offset negated, or 0.
                auto offset = [&](int side, float& out) {
                    const YGValue v = YGNodeStyleGetPosition(node, kEdges[side]);
                    const float whole = side % 2 == 0 ? parentBox.width : parentBox.height;
                    if (v.unit == YGUnitPoint)
                        out = v.value;
                    else if (v.unit == YGUnitPercent)
                        out = v.value * whole / 100.0f;
                    else if (v.unit == YGUnitCalc)
                        out = YGCalcResolve(v.value, whole);
                    else
                        return false;
                    return true;
                };
                float own = 0.0f;
                if (offset(i, own))
                    return px(own);
                float other = 0.0f;
                return px(offset((i + 2) % 4, other) ? -other : 0.0f);
            }
            if (name == kSides[i]) {
                const float v[4] = {YGNodeLayoutGetLeft(node), YGNodeLayoutGetTop(node), YGNodeLayoutGetRight(node),
                                    YGNodeLayoutGetBottom(node)};
                return px(v[i]);
            }
        }
        if (name == "width" || name == "height") {
            const bool across = name == "width";
            // A box that is not laid out answers its formula, as Chromium does.
            const H5CssLength& declared = across ? styles().width : styles().height;
            if (declared.isCalc() && getDisplay() == display_none)
                return cssFormulaText(declared.value());
            float size = across ? YGNodeLayoutGetWidth(node) : YGNodeLayoutGetHeight(node);
            // A page written for browsers reads the box that width and height size: the content box, unless
            // box-sizing says the border box.
            if (doc->isStandardsMode() && sizesContentBox()) {
                const YGEdge a = across ? YGEdgeLeft : YGEdgeTop, b = across ? YGEdgeRight : YGEdgeBottom;
                size -= YGNodeLayoutGetPadding(node, a) + YGNodeLayoutGetPadding(node, b) +
                        YGNodeLayoutGetBorder(node, a) + YGNodeLayoutGetBorder(node, b);
            }
            return px(size > 0.0f ? size : 0.0f);
        }
        if (doc->isStandardsMode()) {
            // Block flow writes the collapsed margins into the layout: a box still answers its own.
            const H5CssLength* own[2] = {&styles().margins.top, &styles().margins.bottom};
            for (int i = 0; i < 2; ++i)
                if (name == (i == 0 ? "margin-top" : "margin-bottom") && own[i]->isSet() && !own[i]->isKeyword() &&
                    !own[i]->isPercent())
                    return px(own[i]->value());
            // Border widths as laid out (none where the side draws no line).
            static const char* const kWidths[4] = {"border-left-width", "border-top-width", "border-right-width",
                                                   "border-bottom-width"};
            for (int i = 0; i < 4; ++i)
                if (name == kWidths[i]) {
                    const H5CssBorders* b = styles().borders;
                    const bool drawn =
                        b && b->sides[i].style != BorderStyle_none && b->sides[i].style != BorderStyle_hidden;
                    return px(drawn ? YGNodeLayoutGetBorder(node, kEdges[i]) : 0.0f);
                }
        }
    }
    if (name == "display") {
        ObjectPtr<H5Document> doc = getDocument();
        if (doc && doc->isStandardsMode()) {
            static const char* const kNames[] = {"inline",      "block",     "list-item", "inline-block", "flex",
                                                 "inline-flex", "flow-root", "none",      "contents"};
            return stringT(kNames[mFlowDisplay < 9 ? mFlowDisplay : 1]);
        }
        return stringT(getDisplay() == display_flex ? "flex" : "none");
    }
    if (name == "position") {
        if (!node)
            return stringT();
        // A page written for browsers reads the keyword it declared (static when none).
        if (doc->isStandardsMode()) {
            const char* declared = getStyleProperty("position", false, "static");
            for (const char* known : {"static", "relative", "absolute", "fixed", "sticky"})
                if (declared && strcasecmp(declared, known) == 0)
                    return stringT(known);
            return stringT("static");
        }
        return stringT(YGNodeStyleGetPositionType(node) == YGPositionTypeAbsolute ? "absolute" : "relative");
    }
    if (name == "visibility") {
        const visibility v = getVisibility(false);
        return stringT(v == visibility_visible ? "visible" : v == visibility_collapse ? "collapse" : "hidden");
    }
    // A limit keeps its percentage or formula through layout, as Chromium does.
    auto limitText = [&px](YGValue v, float extent, const H5CssLength& declared) {
        // A length as declared: the node's limit may be of the border box.
        if (declared.isSet() && !declared.isKeyword() && declared.unit() == H5CssLength::kUnitPx)
            return px(declared.value());
        if (v.unit == YGUnitCalc)
            return cssFormulaText(v.value);
        // Block flow may take a percentage of an auto height out of the layout: the declared one is answered.
        if (v.unit == YGUnitPercent || declared.isPercent())
            return cssNumberText(v.unit == YGUnitPercent ? v.value : declared.value()) + "%";
        return px(resolveValue(v, extent));
    };
    if (node) {
        if (name == "flex-grow")
            return cssNumberText(YGNodeStyleGetFlexGrow(node));
        if (name == "flex-shrink")
            return cssNumberText(YGNodeStyleGetFlexShrink(node));
        if (name == "flex-wrap")
            return stringT(wrapText(YGNodeStyleGetFlexWrap(node)));
        if (name == "align-items")
            return stringT(alignText(YGNodeStyleGetAlignItems(node)));
        if (name == "align-content")
            return stringT(alignText(YGNodeStyleGetAlignContent(node)));
        if (name == "align-self")
            return stringT(alignText(YGNodeStyleGetAlignSelf(node)));
        if (name == "justify-content")
            return stringT(justifyText(YGNodeStyleGetJustifyContent(node)));
        if (name == "margin")
            return marginsText(YGNodeLayoutGetMargin(node, YGEdgeLeft), YGNodeLayoutGetMargin(node, YGEdgeTop),
                               YGNodeLayoutGetMargin(node, YGEdgeRight), YGNodeLayoutGetMargin(node, YGEdgeBottom));
        for (int i = 0; i < 4; ++i) {
            if (name == stringT::format("margin-%s", kSides[i]))
                return px(YGNodeLayoutGetMargin(node, kEdges[i]));
            if (name == stringT::format("padding-%s", kSides[i]))
                return px(YGNodeLayoutGetPadding(node, kEdges[i]));
        }
        if (name == "min-width")
            return limitText(YGNodeStyleGetMinWidth(node), parentBox.width, styles().minWidth);
        if (name == "max-width")
            return limitText(YGNodeStyleGetMaxWidth(node), parentBox.width, styles().maxWidth);
        if (name == "min-height")
            return limitText(YGNodeStyleGetMinHeight(node), parentBox.height, styles().minHeight);
        if (name == "max-height")
            return limitText(YGNodeStyleGetMaxHeight(node), parentBox.height, styles().maxHeight);
    }
    if (name == "row-gap" || name == "column-gap" || name == "gap") {
        auto gapText = [&](const H5CssLength& l) {
            if (!l.isSet() || l.isKeyword())
                return stringT("normal");
            if (l.isCalc())
                return cssFormulaText(l.value());
            if (!l.isPercent())
                return px(l.value());
            stringT t = cssNumberText(l.value());
            t += "%";
            return t;
        };
        H5CssLength rowGap, columnGap;
        readGaps(rowGap, columnGap);
        const stringT row = gapText(rowGap), column = gapText(columnGap);
        if (name == "row-gap")
            return row;
        if (name == "column-gap")
            return column;
        return row == column ? row : stringT::format("%s %s", row.c_str(), column.c_str());
    }
    if (name == "opacity")
        return cssNumberText(getOpacity());
    if (name == "font-size")
        return stringT::format("%dpx", getFontSize());
    if (name == "font-style")
        return stringT(record().font.style == font_style_italic ? "italic" : "normal");
    if (name == "font-weight")
        return stringT::format("%d", record().font.weight);
    if (name == "background-image" && styles().background && styles().background->mLayers) {
        // Each layer as written, gradients as computed values give them.
        const H5PropertyValue* v = getStyleValue(NSBackgroundImage, false);
        stringT out;
        csstext::tokenize(v ? std::string_view(v->text.c_str(), v->text.size()) : std::string_view(), ",", {},
                          "(\"'", [&](std::string_view piece) {
                              piece = csstext::trim(piece);
                              if (!out.empty())
                                  out += ", ";
                              H5CssGradient g;
                              if (cssCallsGradient(piece) && cssParseGradient(piece, g))
                                  out += cssGradientText(g);
                              else
                                  out.append(piece.data(), unsigned(piece.size()));
                          });
        return out;
    }
    if (name == "background-image" && styles().background && styles().background->mGradient)
        return cssGradientText(*styles().background->mGradient);
    // A length of a record as computed values write it: pixels, a percentage or a formula.
    auto lengthText = [&px](const H5CssLength& l) {
        if (l.isCalc())
            return cssFormulaText(l.value());
        if (l.isPercent())
            return cssNumberText(l.value()) + "%";
        return px(l.isSet() && !l.isKeyword() ? l.value() : 0.0f);
    };
    static const char* const kCorners[4] = {"border-top-left-radius", "border-top-right-radius",
                                            "border-bottom-right-radius", "border-bottom-left-radius"};
    const bool corner = std::find_if(kCorners, kCorners + 4, [&](const char* c) { return name == c; }) != kCorners + 4;
    if (corner || name == "border-radius") {
        stringT r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = styles().borders ? lengthText(styles().borders->radius.radii[i]) : px(0.0f);
        for (int i = 0; i < 4; ++i)
            if (name == kCorners[i])
                return r[2 * i] == r[2 * i + 1] ? r[2 * i] : r[2 * i] + " " + r[2 * i + 1];
        // Each side's four as short as they read again, the vertical ones after a "/" when they differ.
        auto four = [](const stringT& a, const stringT& b, const stringT& c, const stringT& d) {
            stringT out = a;
            if (b == d) {
                if (a == c && a == b)
                    return out;
                out += " " + b;
                if (a != c)
                    out += " " + c;
                return out;
            }
            return out + " " + b + " " + c + " " + d;
        };
        const stringT x = four(r[0], r[2], r[4], r[6]), y = four(r[1], r[3], r[5], r[7]);
        return x == y ? x : x + " / " + y;
    }
    if ((name == "background-position" || name == "background-size") && styles().background) {
        // Each layer's pair, as the layers are listed (the first image first).
        const BackGround& bg = *styles().background;
        auto pairText = [&](const H5CssBackGroundPosition& p) {
            if (name == "background-position")
                return lengthText(p.mX) + " " + lengthText(p.mY);
            static const char* const kSizes[3] = {"auto", "cover", "contain"};
            auto side = [&](const H5CssLength& l) {
                return l.isKeyword() ? stringT(kSizes[l.keywordIndex() < 3 ? l.keywordIndex() : 0]) : lengthText(l);
            };
            if (p.mWidth.isKeyword() && p.mWidth.keywordIndex() != 0)
                return side(p.mWidth);
            return side(p.mWidth) + " " + side(p.mHeight);
        };
        stringT out = pairText(bg.mPosition);
        if (bg.mLayers)
            for (const BackGroundLayer& l : *bg.mLayers)
                out += ", " + pairText(l.position);
        return out;
    }
    if (name == "background-color")
        return webColorText(styles().background ? styles().background->mColor : WebColor::kTransparent);
    // The declared or inherited colour (the record holds it only for the boxes that draw text).
    const auto colour = [this] {
        const H5PropertyValue* v = getStyleValue(NSColor, true);
        return v ? v->color() : WebColor::kBlack;
    };
    if (name == "color")
        return webColorText(colour());
    if (name == "box-shadow" || name == "text-shadow") {
        const bool text = name == "text-shadow";
        std::vector<H5CssShadow> read;
        if (text) {
            // The declared text read again: one shadow is held in whole pixels for drawing.
            const H5PropertyValue* v = getStyleValue(NSTextShadow, false);
            const int fontSize = getFont() ? getFont()->size : 16;
            if (v && cssParseTextShadows(toView(v->text), read))
                for (H5CssShadow& s : read) {
                    for (H5CssLength* l : {&s.x, &s.y, &s.blur})
                        cvtUnits(*l, fontSize, 0);
                    if (!s.hasColor)
                        s.color = colour();
                }
        }
        const std::vector<H5CssShadow>& layers = text ? read : shadows();
        if (layers.empty())
            return stringT("none");
        stringT out;
        for (const H5CssShadow& s : layers) {
            if (!out.empty())
                out += ", ";
            out += webColorText(s.color);
            for (const H5CssLength* l : {&s.x, &s.y, &s.blur, &s.spread}) {
                if (text && l == &s.spread)
                    break;
                out += " ";
                out += px(l->isSet() ? l->value() : 0.0f);
            }
            if (s.inset)
                out += " inset";
        }
        return out;
    }
    static const char* const kBorderColors[4] = {"border-left-color", "border-top-color", "border-right-color",
                                                 "border-bottom-color"};
    static const int kBorderSides[4] = {H5CssBorders::kLeft, H5CssBorders::kTop, H5CssBorders::kRight,
                                        H5CssBorders::kBottom};
    for (int i = 0; i < 4; ++i)
        if (name == kBorderColors[i]) {
            // No border declared: the current colour.
            const H5CssBorders* b = styles().borders;
            return webColorText(b ? b->sides[kBorderSides[i]].color : colour());
        }
    if (name == "outline-color")
        return webColorText(styles().outline ? styles().outline->sides[0].color : colour());
    if (name == "transform-origin") {
        // Against the laid-out border box.
        const float width = node ? YGNodeLayoutGetWidth(node) : 0.0f;
        const float height = node ? YGNodeLayoutGetHeight(node) : 0.0f;
        const H5CssTransformOrigin& o = styles().transformOrigin;
        return px(o.x().isKeyword() ? 0.0f : o.x().resolve(width)) + " " +
               px(o.y().isKeyword() ? 0.0f : o.y().resolve(height));
    }
    if (name == "transform") {
        // The functions as one matrix of the laid-out border box; while an animation moves the box, the flat
        // matrix it is drawn with.
        const char* text = getStyleProperty("transform", false, nullptr);
        const float width = node ? YGNodeLayoutGetWidth(node) : 0.0f;
        const float height = node ? YGNodeLayoutGetHeight(node) : 0.0f;
        double m[16];
        if (getAnimationComponent()) {
            H5CssTransform declared;
            if (text)
                H5CssTransform::create(this, declared, stringT(text));
            const H5CssTransform& drawn = styles().transform;
            if (declared != drawn) {
                for (int i = 0; i < 16; ++i)
                    m[i] = i % 5 == 0 ? 1.0 : 0.0;
                m[0] = drawn.a, m[1] = drawn.b, m[4] = drawn.c, m[5] = drawn.d;
                m[12] = drawn.boxTx(width, height), m[13] = drawn.boxTy(width, height);
                return cssMatrixText(m);
            }
        }
        if (!text || !cssTransformMatrix4(this, stringT(text), width, height, m))
            return stringT("none");
        return cssMatrixText(m);
    }
    return stringT();
}

stringT H5ElementTag::getComputedStyle() {
    stringT out;
    if (!mInlineStyle)
        return out;
    for (const auto& kv : mInlineStyle->properties)
        out.append(stringT::format("%s:%s;", kv.first.c_str(), kv.second.text.c_str()));
    return out;
}

} // namespace tovri
