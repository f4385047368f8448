// The element style object: a plain object per read of `style`, holding its element by weak id, over one
// prototype per context whose accessors read and write the element's inline declarations.

#include "core/html/css/H5CssGradient.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssReadable.h"
#include "core/html/dom/AnimationComponent.h"
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"
#include "core/script/classes/ScriptElementBinding.h"

#include <cmath>
#include <strings.h>
#include <cstdint>
#include <cstring>
#include <memory>

namespace script {

using namespace tovri;

namespace {

// The properties a style object answers, in prototype order.
// clang-format off
const char* const kStyleNames[] = {
    "cssText", "pointerEvents", "color", "backgroundColor", "backgroundImage", "backgroundRepeat", "backgroundSize",
    "backgroundPosition", "left", "right", "top", "bottom", "width", "height", "aspectRatio", "display", "position",
    "overflow", "overflowStyle", "whiteSpace", "visibility", "flex", "flexDirection", "flexWrap", "flexGrow",
    "flexShrink", "flexBasis", "alignItems", "alignContent", "alignSelf", "justifyContent", "zIndex", "minWidth",
    "minHeight", "maxWidth", "maxHeight", "margin", "marginLeft", "marginRight", "marginTop", "marginBottom",
    "padding", "paddingLeft", "paddingRight", "paddingTop", "paddingBottom", "animation", "animationName",
    "animationTimingFunction", "animationDuration", "animationDelay", "animationIterationCount",
    "animationDirection", "animationFillMode", "transform", "transformOrigin", "transition", "border", "borderLeft",
    "borderLeftWidth", "borderLeftColor", "borderLeftStyle", "borderRight", "borderRightWidth", "borderRightColor",
    "borderRightStyle", "borderTop", "borderTopWidth", "borderTopColor", "borderTopStyle", "borderBottom",
    "borderBottomWidth", "borderBottomColor", "borderBottomStyle", "borderColor", "borderRadius", "borderRadiusX",
    "borderRadiusY", "borderTopLeftRadiusX", "borderTopRightRadiusX", "borderBottomLeftRadiusX",
    "borderBottomRightRadiusX", "borderTopLeftRadiusY", "borderTopRightRadiusY", "borderBottomLeftRadiusY",
    "borderBottomRightRadiusY", "borderImage", "borderImageSource", "borderImageSlice", "borderImageRepeat",
    "borderImageModel", "opacity", "lineClamp", "lineHeight", "textAlign", "textDisplayOnblur",
    "tovriTextDisplayOnblur", "verticalAlign", "letterSpacing", "textShadow", "textDecoration", "fontSize",
    "fontFamily", "fontWeight", "fontStyle", "scrollbarColor", "caretColor", "cursor", "fastTop", "wordBreak",
    "-tovri-render-layer", "textTransform", "background", "backgroundOrigin", "backgroundClip",
    "backgroundAttachment", "borderWidth", "borderStyle", "borderTopLeftRadius", "borderTopRightRadius",
    "borderBottomLeftRadius", "borderBottomRightRadius", "outline", "outlineWidth", "outlineStyle", "outlineColor",
    "font", "fontVariant", "direction", "animationPlayState", "transitionName", "transitionProperty",
    "transitionDuration", "transitionDelay", "transitionTimingFunction",
};
// clang-format on
constexpr int kStyleCount = int(sizeof(kStyleNames) / sizeof(kStyleNames[0]));
// The position in this table is the magic number of the prototype's accessors and the index kept
// for the computed members, so a changed count should be a deliberate one.
static_assert(kStyleCount == 135, "135 style properties");

// The writes that go straight into the computed style.
enum class Write { General, CssText, Offset, Size, Display, Visibility, Color, Opacity, BgImage, BgColor };

// One entry of kStyleNames, worked out once. For "fontSize", camel is the script's spelling and
// dashed is "font-size"; name is the dashed form as the key used for inline declarations, and
// write picks the branch of writeStyle.
struct StyleProperty {
    stringT camel;
    stringT dashed;
    NameString name;
    Write write;
};

// Matches the camel-case spelling, so it must be given camel and not dashed. A name outside the
// table takes the General path through the style rules; a new direct name also needs its own
// handling in writeStyle.
Write writeOf(const stringT& camel) {
    static const struct {
        const char* name;
        Write write;
    } kDirect[] = {
        {"cssText", Write::CssText},
        {"top", Write::Offset},
        {"left", Write::Offset},
        {"right", Write::Offset},
        {"bottom", Write::Offset},
        {"width", Write::Size},
        {"height", Write::Size},
        {"display", Write::Display},
        {"visibility", Write::Visibility},
        {"color", Write::Color},
        {"opacity", Write::Opacity},
        {"backgroundImage", Write::BgImage},
        {"backgroundColor", Write::BgColor},
    };
    for (const auto& d : kDirect)
        if (camel == d.name)
            return d.write;
    return Write::General;
}

// Each capital becomes "-" and its lower-case letter.
stringT dashedOf(const char* camel) {
    // "borderTopLeftRadiusX" becomes "border-top-left-radius-x". A name without capitals, such as
    // "color" or "-tovri-render-layer", comes out unchanged.
    stringT out;
    for (const char* p = camel; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            const char pair[2] = {'-', char(*p + 32)};
            out.append(pair, 2);
        } else {
            out.append(p, 1);
        }
    }
    return out;
}

// Built on the first call and never changed after, so pointers into it stay good. The order is
// that of kStyleNames, which lets an index serve as the accessor's magic.
const std::vector<StyleProperty>& styleProperties() {
    static const std::vector<StyleProperty> list = [] {
        std::vector<StyleProperty> v;
        v.reserve(kStyleCount);
        for (const char* n : kStyleNames) {
            StyleProperty p;
            p.camel = n;
            p.dashed = dashedOf(n);
            p.name = NameString(p.dashed);
            p.write = writeOf(p.camel);
            v.push_back(std::move(p));
        }
        return v;
    }();
    return list;
}

// Turns an accessor's magic back into its property; a number outside the table gives null, which
// callers test for.
const StyleProperty* propertyAt(int magic) {
    const auto& list = styleProperties();
    return magic >= 0 && magic < int(list.size()) ? &list[size_t(magic)] : nullptr;
}

// The engine's class of ordinary objects.
constexpr JSClassID kPlainObjectClass = 1;

// The element of a style object: only plain objects carry the weak id, so an element wrapper or any other
// object used as `this` finds none.
H5ElementTag* elementOf(JSValueConst obj) {
    if (!JS_IsObject(obj) || JS_GetClassID(obj) != kPlainObjectClass)
        return nullptr;
    const auto id = ObjectID(reinterpret_cast<uintptr_t>(JS_GetOpaqueByIndex(obj, 0)));
    // styleGetter stores 0 when it found no element, so such a style object stops here without a
    // lookup.
    if (!id)
        return nullptr;
    // The id may belong to a node that is no box, so the type bit is tested before the cast to
    // H5ElementTag.
    auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(id));
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

// Declared ahead because buildPrototype installs them before their definitions.
JSValue styleGetPropertyValue(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv);
JSValue styleRemoveProperty(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv);

// Builds the object that the style objects of one context share: the methods, "length", and an
// accessor pair per property. The accessors find their element through "this", so the prototype
// itself holds no element. The caller owns the result.
JSValue buildPrototype(JSContext* ctx) {
    JSValue proto = JS_NewObject(ctx);
    if (JS_IsException(proto))
        return proto;
    // Defining the value passes ownership of the function to the prototype. The thunk takes an
    // extra magic argument, which is why it is cast and registered as generic_magic; the plain
    // functions below need neither.
    JS_DefinePropertyValueStr(ctx, proto, "setProperty",
                              JS_NewCFunction2(ctx,
                                               reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(
                                                   &TW_SCRIPT_THUNK(&styleSetProperty)::ScriptCFunction)),
                                               "style.setProperty", 0, JS_CFUNC_generic_magic, 0),
                              JS_PROP_C_W_E);
    JS_DefinePropertyValueStr(ctx, proto, "getPropertyValue",
                              JS_NewCFunction(ctx, &styleGetPropertyValue, "getPropertyValue", 1), JS_PROP_C_W_E);
    JS_DefinePropertyValueStr(ctx, proto, "removeProperty",
                              JS_NewCFunction(ctx, &styleRemoveProperty, "removeProperty", 1), JS_PROP_C_W_E);
    JS_DefinePropertyValueStr(ctx, proto, "item",
                              JS_NewCFunction2(ctx,
                                               reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(
                                                   &TW_SCRIPT_THUNK(&styleItem)::ScriptCFunction)),
                                               "item", 1, JS_CFUNC_generic_magic, 0),
                              JS_PROP_C_W_E);
    {
        // The engine's union of function types: the getter is stored under its true type and
        // handed over as the generic one, and JS_CFUNC_getter_magic tells the engine how to call
        // it.
        JSCFunctionType g;
        g.getter_magic = &TW_SCRIPT_THUNK(&styleLength)::ScriptCFunctionGetter;
        JSValue getter = JS_NewCFunction2(ctx, g.generic, "get_length", 0, JS_CFUNC_getter_magic, 0);
        JSAtom length = JS_NewAtom(ctx, "length");
        JS_DefinePropertyGetSet(ctx, proto, length, getter, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
        // The definition consumes the getter but not the atom, which is released here.
        JS_FreeAtom(ctx, length);
    }
    const auto& list = styleProperties();
    for (size_t i = 0; i < list.size(); ++i) {
        const StyleProperty& p = list[i];
        JSCFunctionType g, s;
        g.getter_magic = &TW_SCRIPT_THUNK(&stylePropGetter)::ScriptCFunctionGetter;
        s.setter_magic = &TW_SCRIPT_THUNK(&stylePropSetter)::ScriptCFunctionSetter;
        const stringT getName = stringT("get_") + p.camel, setName = stringT("set_") + p.camel;
        // The index travels as the magic, so one C++ getter and one setter serve every property;
        // propertyAt(magic) finds the entry again.
        JSValue getter = JS_NewCFunction2(ctx, g.generic, getName.c_str(), 0, JS_CFUNC_getter_magic, int(i));
        JSValue setter = JS_NewCFunction2(ctx, s.generic, setName.c_str(), 1, JS_CFUNC_setter_magic, int(i));
        JSAtom camel = JS_NewAtom(ctx, p.camel.c_str());
        // Configurable: the style-sheet object model's script puts shorthands together over these.
        JS_DefinePropertyGetSet(ctx, proto, camel, JS_DupValue(ctx, getter), JS_DupValue(ctx, setter),
                                JS_PROP_CONFIGURABLE);
        JS_FreeAtom(ctx, camel);
        // "fontSize" is also reachable as "font-size" through the same two functions. For "color"
        // both spellings are equal, and a second definition would only repeat the first.
        if (p.dashed != p.camel) {
            JSAtom dashed = JS_NewAtom(ctx, p.dashed.c_str());
            JS_DefinePropertyGetSet(ctx, proto, dashed, JS_DupValue(ctx, getter), JS_DupValue(ctx, setter),
                                    JS_PROP_CONFIGURABLE);
            JS_FreeAtom(ctx, dashed);
        }
        // Each definition above consumed a duplicate, so the original references are still owned
        // here and must be dropped once.
        JS_FreeValue(ctx, getter);
        JS_FreeValue(ctx, setter);
    }
    return proto;
}

// Sets the flag only; the callers ask for the update themselves with needUpdate just before.
void repaint(H5ElementTag* e) {
    e->setFlag(H5Element::kFlagNeedRepaint, true);
}

// Records the text as a declaration, then puts the parsed length straight into the computed style
// and the layout object, without waiting for a restyle. The final else of both chains means
// height, so it may be called only for the four offsets, width and height, as the table in writeOf
// ensures.
void writeLength(H5ElementTag* e, const StyleProperty& p, const stringT& text) {
    e->addStyleProperty(p.name, text.c_str());
    PropertyParser parser(e);
    H5CSSStyles& s = e->getComputedStyles();
    H5CssLength* out = nullptr;
    const stringT& n = p.camel;
    if (n == "top")
        out = &s.offsets.top;
    else if (n == "left")
        out = &s.offsets.left;
    else if (n == "right")
        out = &s.offsets.right;
    else if (n == "bottom")
        out = &s.offsets.bottom;
    else if (n == "width")
        out = &s.width;
    else
        out = &s.height;
    parser.parseByValue(*out, text.c_str(), *out, stringT());
    // An element may have no layout object yet; then the computed style alone receives the length.
    if (H5CssLayout* layout = e->getLayout()) {
        if (n == "top")
            layout->setTop(*out);
        else if (n == "left")
            layout->setLeft(*out);
        else if (n == "right")
            layout->setRight(*out);
        else if (n == "bottom")
            layout->setBottom(*out);
        else if (n == "width")
            layout->setWidth(*out);
        else
            layout->setHeight(*out);
    }
    e->needUpdate(true);
}

// Carries out one write for stylePropSetter, which has already resolved math functions and sorted
// out blank values and refused negatives. The direct branches update the computed style at once
// and mark what else depends on it; the General path leaves the value to the next restyle.
void writeStyle(H5ElementTag* e, const StyleProperty& p, const stringT& text) {
    constexpr uint32_t kDirty6 = element_dirty_layout_styles | element_dirty_render_styles;
    constexpr uint32_t kDirty4 = element_dirty_render_styles;
    PropertyParser parser(e);
    H5CSSStyles& s = e->getComputedStyles();
    // An element that declares transitions takes the write through its next restyle, as a class change does: the
    // restyle saves the values before it (also when an ancestor's pass restyles the element) and starts the
    // transitions, and no value written here ahead of it makes the start equal to the end.
    // So do "inherit", "initial" and "unset", which only the restyle resolves.
    const bool inherit = strcasecmp(text.c_str(), "inherit") == 0 || strcasecmp(text.c_str(), "initial") == 0 ||
                         strcasecmp(text.c_str(), "unset") == 0 || strcasecmp(text.c_str(), "revert") == 0;
    // With a transition mark, "left" set to "10px" therefore goes the General way and not through
    // writeLength. cssText is left out because it replaces the whole attribute and is no single
    // property.
    const Write write = (e->hasTransitionMark() || inherit) && p.write != Write::CssText ? Write::General : p.write;
    switch (write) {
    case Write::CssText:
        e->setStyle(text);
        return;
    case Write::Offset:
    case Write::Size:
        writeLength(e, p, text);
        return;
    case Write::Display: {
        e->addStyleProperty(p.name, text.c_str());
        style_display d = 0;
        parser.parseByValue(d, text.c_str(), "flex;none", style_display(0));
        e->setDisplay(d);
        // Display marks layout and render styles, since it changes which boxes take part in
        // layout; visibility below marks render styles alone. Both pass the mark down to the boxes
        // beneath.
        e->setDirtyPassdown(kDirty6, true);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::Visibility: {
        e->addStyleProperty(p.name, text.c_str());
        H5CssVisibility v = H5CssVisibility(0);
        parser.parseByValue(v, text.c_str(), "inherit;visible;hidden;collapse", H5CssVisibility(0));
        s.visibility = v;
        e->setDirtyPassdown(kDirty4, true);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::Color: {
        e->addStyleProperty(p.name, text.c_str());
        parser.parseByValue(s.color, text.c_str(), WebColor::kBlack);
        // The boxes below that take the colour from this one.
        e->styleChanged(p.name, kDirty4);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::Opacity: {
        e->addStyleProperty(p.name, text.c_str());
        H5CssNumber<float> o;
        parser.parseByValue(o, text.c_str(), H5CssNumber<float>(0.0f));
        float v = o;
        // Written as a negation so that NaN also ends up as 0, along with negative numbers. "1.5"
        // gives 1 and "-0.2" gives 0; the declaration above was given the text before this limit.
        if (!(v > 0.0f))
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        s.opacity = v;
        e->styleChanged(p.name, kDirty4);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::BgImage: {
        e->addStyleProperty(p.name, text.c_str());
        // Remembered because a background made here has had none of its other parts read, which is
        // one of the reasons below for marking the render styles dirty. A gradient in the new text
        // or one left from before are the others.
        const bool created = !s.background;
        if (created)
            s.background = new BackGround();
        stringT url;
        H5StyleSheet::parse_css_url(text, url);
        // A text that names no image ("none", "red", "url()") asks for nothing, as in the style attribute.
        if (url.empty())
            s.background->mImage = nullptr;
        else if (ObjectPtr<H5Document> doc = e->getDocument())
            if (H5Window* w = doc->getWindow())
                w->loadBackgroundImage(url.c_str(), e, s.background->mImage);
        // A gradient is read with the rest of the background.
        if (created || cssCallsGradient(toView(text)) || s.background->mGradient)
            e->setDirty(kDirty4);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::BgColor: {
        e->addStyleProperty(p.name, text.c_str());
        // The colour lives in the background object, which an element without any background does
        // not have yet.
        if (!s.background)
            s.background = new BackGround();
        parser.parseByValue(s.background->mColor, text.c_str(), WebColor::kBlack);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    // Leaves the switch for the shared path below, which handles every property without a direct
    // branch.
    case Write::General:
        break;
    }
    // The order matters: the declaration goes into the inline block first, the rule style then
    // combines that block, and only then is the element told that its inline style and this
    // property changed.
    e->getInlineStyle().addProperty(p.name, text.c_str(), nullptr, false);
    e->getRuleStyle().combine(e->getInlineStyle());
    e->inlineStyleWritten();
    e->styleChanged(p.name);
    e->needUpdate(true);
    repaint(e);
}

// Whether an inline entry is name or one of the longhands a shorthand name expands to ("margin" holds
// "margin-top", "border" holds "border-top-width").
bool declaredBy(const stringT& entry, const stringT& name) {
    if (entry == name)
        return true;
    // An entry no longer than the name cannot be one of its longhands. This also keeps the index
    // on the next test inside the entry.
    if (entry.size() <= name.size() || strncmp(entry.c_str(), name.c_str(), name.size()) != 0)
        return false;
    // The '-' must follow at once: for "margin", "margin-top" has it at index 6.
    if (entry[name.size()] == '-')
        return true;
    // border-width, border-style, border-color: each side's longhand.
    auto endsWith = [](const stringT& s, const char* part, size_t n) {
        return s.size() > n && strcmp(s.c_str() + s.size() - n, part) == 0;
    };
    static const char* const kSideParts[] = {"-width", "-style", "-color"};
    for (const char* part : kSideParts) {
        const size_t n = strlen(part);
        if (!endsWith(name, part, n) || !endsWith(entry, part, n))
            continue;
        const size_t base = name.size() - n;
        if (strncmp(entry.c_str(), name.c_str(), base) == 0 && entry[base] == '-')
            return true;
    }
    return false;
}

// Removes the inline declarations of name (a dashed name; a shorthand removes its longhands) by writing the style
// attribute without them, so the element restyles from its rules. The old value, "" when there was none.
stringT removeInline(H5ElementTag* e, const stringT& name) {
    stringT old;
    // Without an inline block there is nothing to remove, and the attribute is left alone.
    if (!e->hasInlineStyle())
        return old;
    const H5Style& inline_ = e->getInlineStyle();
    // Copied now, because setStyle below rewrites the block that this pointer belongs to.
    if (const char* v = inline_.getValue(NameString::find(name)))
        old = v;
    stringT text;
    bool removed = false;
    // Writes the kept declarations out again. Removing "margin" from "margin-top: 1px; color: red"
    // leaves "color: red"; the separator goes in only after a first entry, so the text never
    // starts with one.
    for (const auto& kv : inline_.properties) {
        const stringT& entry = kv.first.getString();
        if (declaredBy(entry, name)) {
            removed = true;
            continue;
        }
        if (!text.empty())
            text.append("; ");
        text.append(entry);
        text.append(": ");
        text.append(kv.second.text);
        // The priority is stored apart from the value, so it must be added back or the kept
        // declaration would lose its weight.
        if (kv.second.important)
            text.append(" !important");
    }
    // When nothing matched, the attribute is not rewritten and no restyle is caused. The hold
    // keeps the element alive through setStyle.
    if (removed) {
        ObjectPtr<H5ElementTag> hold(e);
        e->setStyle(text);
    }
    return old;
}

// A value of only blanks writes nothing: it removes the declaration.
bool isBlank(const stringT& text) {
    // The empty text has no character to fail on and counts as blank, so assigning "" to a
    // property removes it too.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    return true;
}

// A dashed property name from either spelling ("fontSize" or "font-size").
stringT dashedName(const stringT& name) {
    // A name that holds any '-' is taken as already dashed, so a custom property such as
    // "--fooBar" keeps its capitals.
    return name.find('-') == stringT::npos ? dashedOf(name.c_str()) : name;
}

JSValue styleGetPropertyValue(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    H5ElementTag* e = elementOf(self);
    // A missing argument reads as the empty name. The conversion can run script that throws, so
    // the exception is checked before anything is looked up.
    const stringT name = argc > 0 ? tostring(ctx, argv[0]) : stringT();
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    // Answers from the inline block alone: a value that comes from a style sheet reads as "", as
    // does a style object whose element is gone.
    const char* v =
        e && e->hasInlineStyle() ? e->getInlineStyle().getValue(NameString::find(dashedName(name))) : nullptr;
    return JS_NewString(ctx, v ? v : "");
}

JSValue styleRemoveProperty(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
    H5ElementTag* e = elementOf(self);
    const stringT name = argc > 0 ? tostring(ctx, argv[0]) : stringT();
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    // With its element gone, the style object answers as if the property had not been declared.
    if (!e)
        return JS_NewString(ctx, "");
    ScopeContext scope(ctx);
    const stringT old = removeInline(e, dashedName(name));
    return JS_NewStringLen(ctx, old.c_str(), old.size());
}

// The style property of each computed-style member, by the entry number the class's registry gives it (the
// magic of the getter), from the first such entry on.
int sComputedFirstEntry = -1;
// Indexes into kStyleNames, one per registered member. It differs from a plain count because names
// with a leading '-' are skipped: each later name sits one place lower here than in kStyleNames.
std::vector<int> sComputedProperties;

// The computed style's camel-case members: the computed value of the property.
JSValue computedPropGetter(JSContext* ctx, JSValueConst self, int magic) {
    ScopeContext scope(ctx);
    auto* d = ScriptObject::checkThisPtr<cssstyledeclaration::CSSStyleDeclaration>(ctx, self);
    // If the first member was entry 12, magic 15 gives place 3, which is "backgroundColor". The
    // range test below rejects numbers outside the registered members.
    const int at = magic - sComputedFirstEntry;
    const StyleProperty* p =
        at >= 0 && at < int(sComputedProperties.size()) ? propertyAt(sComputedProperties[size_t(at)]) : nullptr;
    if (!d || !p)
        return JS_EXCEPTION;
    // A computed style has no text of its own, so cssText reads as ""; the other members ask by
    // their dashed name.
    const stringT v = p->write == Write::CssText ? stringT() : d->getPropertyValue(p->dashed);
    return JS_NewStringLen(ctx, v.c_str(), v.size());
}

} // namespace

void computedStyleMembers(ScriptRegsitryHelper& h) {
    // A filled registry would add nothing, and resetting the numbers for it would break the link
    // between magic and property.
    if (h.filled())
        return;
    // The registry numbers its entries in order, from the count it holds now.
    sComputedFirstEntry = int(h.prototypeEntries().size() + h.staticEntries().size());
    // Rebuilt together with the first entry number; the getter relies on the two matching.
    sComputedProperties.clear();
    for (int i = 0; i < kStyleCount; ++i) {
        if (kStyleNames[i][0] == '-')
            continue;
        ScriptEntry e;
        // Zeroing leaves the setter null, so the computed members are read-only.
        std::memset(&e, 0, sizeof(e));
        e.name = kStyleNames[i];
        e.prop_flags = JS_PROP_CONFIGURABLE;
        e.def_type = JS_DEF_CGETSET_MAGIC;
        e.magic = int16_t(i);
        e.u.getset.get.getter_magic = &computedPropGetter;
        // Must go in step with newEntry below: the place in this list is worked out from the
        // entry's number.
        sComputedProperties.push_back(i);
        h.newEntry(kStyleNames[i], e, true);
    }
}

// Makes a new object on each read of style. Nothing is lost by that, because the declarations live
// in the element and the object holds only its id.
int styleGetter(CallStack& call) {
    JSContext* ctx = call.ctx;
    ScriptContextData* data = contextData(ctx);
    if (!data)
        return 0;
    // The prototype is built at the first read in a context and kept in the context's data. A
    // failed build is not stored, so the next read tries again.
    if (JS_IsUndefined(data->stylePrototype)) {
        JSValue proto = buildPrototype(ctx);
        if (JS_IsException(proto))
            return 0;
        data->stylePrototype = proto;
    }
    JSValue obj = JS_NewObject(ctx);
    if (JS_IsException(obj))
        return 0;
    H5ElementTag* e = ScriptObject::checkThisPtr<H5ElementTag>(ctx, call.thisObj);
    // The id goes into the slot that elementOf reads. The prototype set next is shared, so this
    // number is what ties the accessors to one element.
    JS_SetOpaqueByIndex(obj, 0, e ? reinterpret_cast<void*>(uintptr_t(e->getObjectID())) : nullptr);
    JS_SetPrototype(ctx, obj, data->stylePrototype);
    call.ret = obj;
    return 1;
}

// Reads what is declared inline, not the computed value: cssText gives the style attribute,
// another property its entry in the inline block. A missing element, block or entry reads as "".
int stylePropGetter(CallStack& call) {
    const StyleProperty* p = propertyAt(call.magic);
    H5ElementTag* e = elementOf(call.thisObj);
    // The attribute's text is the inline block's (see H5ElementTag::inlineStyleWritten).
    const char* text = !p || !e                     ? nullptr
                       : p->write == Write::CssText ? e->getAttr("style", nullptr)
                       : e->hasInlineStyle()        ? e->getInlineStyle().getValue(p->name)
                                                    : nullptr;
    call.ret = JS_NewString(call.ctx, text ? text : "");
    return 1;
}

int stylePropSetter(CallStack& call) {
    const StyleProperty* p = propertyAt(call.magic);
    H5ElementTag* e = elementOf(call.thisObj);
    if (!p || !e || call.argc < 1)
        return 0;
    stringT text = call.getStringArg(0);
    // Held from here on, since both removing and writing the property can restyle the element.
    ObjectPtr<H5ElementTag> hold(e);
    // Math functions are worked out, or written as Chromium writes them; one that does not read is ignored.
    if (p->write != Write::CssText && !cssCallsVar(toView(text)) && cssCallsMath(toView(text))) {
        // Text that calls var() is not worked out here, as its value depends on the variables. On
        // success the resolved text replaces the given one, so the tests and the write below see
        // the result.
        stringT worked;
        if (!cssResolveMath(toView(text), worked))
            return 0;
        text = worked;
    }
    // A blank cssText is not a removal of one property: it goes on to writeStyle, which replaces
    // the whole attribute.
    if (p->write != Write::CssText && isBlank(text))
        removeInline(e, p->dashed);
    // A negative size is ignored, as a style sheet drops it: the value before stays.
    else if (p->write == Write::CssText || !cssNegativeRefused(toView(p->dashed), toView(text)))
        writeStyle(e, *p, text);
    return 0;
}

// Takes one of two ways. A known property without a priority is assigned through the object's own
// accessor; custom properties, unknown names and important values are parsed as a declaration into
// the inline block.
int styleSetProperty(CallStack& call) {
    JSContext* ctx = call.ctx;
    if (call.argc < 2) {
        throwException(ctx, "setProperty need 2 arg");
        return 0;
    }
    const stringT given = call.getStringArg(0);
    // Each conversion can run script that throws, so the exception is checked before the next
    // argument is converted.
    if (JS_HasException(ctx))
        return 0;
    const stringT value = call.getStringArg(1);
    if (JS_HasException(ctx))
        return 0;
    // A null or undefined priority is the empty one, as in browsers.
    const bool noPriority = call.argc <= 2 || JS_IsNull(call.argv[2]) || JS_IsUndefined(call.argv[2]);
    const stringT priority = noPriority ? stringT() : call.getStringArg(2);
    if (JS_HasException(ctx))
        return 0;
    // A priority other than "important" sets nothing.
    const bool important = strcasecmp(priority.c_str(), "important") == 0;
    // The empty priority passes, and "IMPORTANT" does too, since the comparison ignores case.
    if (!priority.empty() && !important)
        return 0;
    const bool custom = given.size() >= 2 && given[0] == '-' && given[1] == '-';
    // A dashed name in any case, or a camel-case one ("marginRight").
    bool lower = false;
    // Tells "COLOR" from a camel-case name: without a lower-case letter it must not go through
    // dashedName, which would make it "-c-o-l-o-r".
    for (char c : given)
        lower = lower || (c >= 'a' && c <= 'z');
    // "marginRight" becomes "margin-right". "Font-Size" already has a '-' and is only lowered
    // below. Custom names skip both steps, because "--Foo" and "--foo" are different properties.
    stringT name = custom || !lower ? given : dashedName(given);
    if (!custom)
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
    const StyleProperty* known = nullptr;
    for (const StyleProperty& p : styleProperties())
        if (p.dashed == name)
            known = &p;
    // Going through the property lets an accessor redefined by script take the write, and gives it
    // the checks of stylePropSetter. An important value cannot go this way, as an assignment
    // carries no priority. The call takes over the new string.
    if (known && !important) {
        JS_SetPropertyStr(ctx, call.thisObj, known->camel.c_str(), JS_NewStringLen(ctx, value.c_str(), value.size()));
        return 0;
    }
    H5ElementTag* e = elementOf(call.thisObj);
    if (!e)
        return 0;
    ObjectPtr<H5ElementTag> hold(e);
    // As in stylePropSetter, a blank value removes the declaration.
    if (isBlank(value)) {
        removeInline(e, name);
        return 0;
    }
    // As a declaration of the style attribute: a value no reader takes is dropped.
    const stringT declaration = name + ": " + value + (important ? " !important" : "");
    // For "width", "10px" and "important" the text is "width: 10px !important". The steps after it
    // follow the same order as the General path of writeStyle.
    e->getInlineStyle().parse(declaration.c_str(), nullptr);
    e->getRuleStyle().combine(e->getInlineStyle());
    e->inlineStyleWritten();
    e->styleChanged(NameString::find(name));
    e->needUpdate(true);
    repaint(e);
    return 0;
}

namespace {

// The inline entries a script sees: the longhands, without the engine's own corner and base-address entries.
bool listedInline(const stringT& name) {
    // strncmp is non-zero when the prefix differs, so a name passes unless it starts with
    // "-tovri". "margin-top" is listed, "border-top-left-radius-x" is not.
    const char* n = name.c_str();
    return !strstr(n, "radius-x") && !strstr(n, "radius-y") && !strstr(n, "base-url") && strncmp(n, "-tovri", 6) &&
           name != "border-radius";
}

} // namespace

// Counts with the same filter as styleItem, so a script that loops from 0 to length reaches each
// listed name.
int styleLength(CallStack& call) {
    H5ElementTag* e = elementOf(call.thisObj);
    int32_t count = 0;
    if (e && e->hasInlineStyle())
        for (const auto& kv : e->getInlineStyle().properties)
            count += listedInline(kv.first.getString()) ? 1 : 0;
    call.ret = JS_NewInt32(call.ctx, count);
    return 1;
}

int styleItem(CallStack& call) {
    H5ElementTag* e = elementOf(call.thisObj);
    // Without an argument the first name is asked for; an argument that cannot be converted ends
    // the call with the exception pending.
    int32_t at = 0;
    if (call.argc > 0 && JS_ToInt32(call.ctx, &at, call.argv[0]) < 0)
        return 0;
    if (e && e->hasInlineStyle() && at >= 0)
        for (const auto& kv : e->getInlineStyle().properties) {
            const stringT& name = kv.first.getString();
            if (!listedInline(name))
                continue;
            // Counts down over listed entries only. With "margin-top", "border-radius" and
            // "color", item(1) lowers the count at "margin-top", skips "border-radius" and returns
            // "color".
            if (at-- == 0) {
                call.ret = JS_NewStringLen(call.ctx, name.c_str(), name.size());
                return 1;
            }
        }
    // Reached for a negative index, one past the end, or a style object without inline
    // declarations.
    call.ret = JS_NewString(call.ctx, "");
    return 1;
}

} // namespace script
