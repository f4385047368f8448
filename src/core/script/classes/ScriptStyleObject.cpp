// The element style object: a plain object per read of `style`, holding its element by weak id, over one
// prototype per context whose accessors read and write the element's inline declarations.

#include "core/html/dom/AnimationComponent.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/html/style/PropertyParser.h"
#include "core/html/window/H5Window.h"
#include "core/script/classes/ScriptElementBinding.h"

#include <cmath>
#include <strings.h>
#include <cstdint>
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
    "-tovri-render-layer",
};
// clang-format on
constexpr int kStyleCount = int(sizeof(kStyleNames) / sizeof(kStyleNames[0]));
static_assert(kStyleCount == 111, "111 style properties");

// The writes that go straight into the computed style.
enum class Write { General, CssText, Offset, Size, Display, Visibility, Color, Opacity, BgImage, BgColor };

struct StyleProperty {
    stringT camel;
    stringT dashed;
    NameString name;
    Write write;
};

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
    if (!id)
        return nullptr;
    auto* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(id));
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

JSValue buildPrototype(JSContext* ctx) {
    JSValue proto = JS_NewObject(ctx);
    if (JS_IsException(proto))
        return proto;
    JS_DefinePropertyValueStr(ctx, proto, "setProperty",
                              JS_NewCFunction2(ctx,
                                               reinterpret_cast<JSCFunction*>(reinterpret_cast<void (*)()>(
                                                   &TW_SCRIPT_THUNK(&styleSetProperty)::ScriptCFunction)),
                                               "style.setProperty", 0, JS_CFUNC_generic_magic, 0),
                              JS_PROP_C_W_E);
    const auto& list = styleProperties();
    for (size_t i = 0; i < list.size(); ++i) {
        const StyleProperty& p = list[i];
        JSCFunctionType g, s;
        g.getter_magic = &TW_SCRIPT_THUNK(&stylePropGetter)::ScriptCFunctionGetter;
        s.setter_magic = &TW_SCRIPT_THUNK(&stylePropSetter)::ScriptCFunctionSetter;
        const stringT getName = stringT("get_") + p.camel, setName = stringT("set_") + p.camel;
        JSValue getter = JS_NewCFunction2(ctx, g.generic, getName.c_str(), 0, JS_CFUNC_getter_magic, int(i));
        JSValue setter = JS_NewCFunction2(ctx, s.generic, setName.c_str(), 1, JS_CFUNC_setter_magic, int(i));
        JSAtom camel = JS_NewAtom(ctx, p.camel.c_str());
        JS_DefinePropertyGetSet(ctx, proto, camel, JS_DupValue(ctx, getter), JS_DupValue(ctx, setter), 0);
        JS_FreeAtom(ctx, camel);
        if (p.dashed != p.camel) {
            JSAtom dashed = JS_NewAtom(ctx, p.dashed.c_str());
            JS_DefinePropertyGetSet(ctx, proto, dashed, JS_DupValue(ctx, getter), JS_DupValue(ctx, setter), 0);
            JS_FreeAtom(ctx, dashed);
        }
        JS_FreeValue(ctx, getter);
        JS_FreeValue(ctx, setter);
    }
    return proto;
}

void repaint(H5ElementTag* e) {
    e->setFlag(H5Element::kFlagNeedRepaint, true);
}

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

void writeStyle(H5ElementTag* e, const StyleProperty& p, const stringT& text) {
    constexpr uint32_t kDirty6 = element_dirty_layout_styles | element_dirty_render_styles;
    constexpr uint32_t kDirty4 = element_dirty_render_styles;
    PropertyParser parser(e);
    H5CSSStyles& s = e->getComputedStyles();
    // An element that declares transitions takes the write through its next restyle, as a class change does: the
    // restyle saves the values before it (also when an ancestor's pass restyles the element) and starts the
    // transitions, and no value written here ahead of it makes the start equal to the end.
    // So does "inherit", which only the restyle resolves.
    const bool inherit = strcasecmp(text.c_str(), "inherit") == 0;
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
        const bool created = !s.background;
        if (created)
            s.background = new BackGround();
        stringT url;
        H5StyleSheet::parse_css_url(text, url);
        if (ObjectPtr<H5Document> doc = e->getDocument())
            if (H5Window* w = doc->getWindow())
                w->loadImage(url.c_str(), true, e, s.background->mImage);
        if (created)
            e->setDirty(kDirty4);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::BgColor: {
        e->addStyleProperty(p.name, text.c_str());
        if (!s.background)
            s.background = new BackGround();
        parser.parseByValue(s.background->mColor, text.c_str(), WebColor::kBlack);
        e->needUpdate(true);
        repaint(e);
        return;
    }
    case Write::General:
        break;
    }
    e->getInlineStyle().addProperty(p.name, text.c_str(), nullptr, false);
    e->getRuleStyle().combine(e->getInlineStyle());
    e->inlineStyleWritten();
    e->styleChanged(p.name);
    e->needUpdate(true);
    repaint(e);
}

} // namespace

int styleGetter(CallStack& call) {
    JSContext* ctx = call.ctx;
    ScriptContextData* data = contextData(ctx);
    if (!data)
        return 0;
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
    JS_SetOpaqueByIndex(obj, 0, e ? reinterpret_cast<void*>(uintptr_t(e->getObjectID())) : nullptr);
    JS_SetPrototype(ctx, obj, data->stylePrototype);
    call.ret = obj;
    return 1;
}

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
    const stringT text = call.getStringArg(0);
    ObjectPtr<H5ElementTag> hold(e);
    writeStyle(e, *p, text);
    return 0;
}

int styleSetProperty(CallStack& call) {
    JSContext* ctx = call.ctx;
    if (call.argc < 2) {
        throwException(ctx, "setProperty need 2 arg");
        return 0;
    }
    const stringT name = call.getStringArg(0);
    if (JS_HasException(ctx))
        return 0;
    const stringT value = call.getStringArg(1);
    if (JS_HasException(ctx))
        return 0;
    JS_SetPropertyStr(ctx, call.thisObj, name.c_str(), JS_NewStringLen(ctx, value.c_str(), value.size()));
    return 0;
}

} // namespace script
