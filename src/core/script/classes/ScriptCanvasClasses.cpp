// The member tables of the canvas classes: each member converts its arguments (a number left out arrives as NaN)
// and calls one operation of the context or the element, which only records commands.

#include "core/script/classes/ScriptCanvasClasses.h"

#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/RenderingContext.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptElementBinding.h"

#include <cstring>

namespace script {

using namespace tovri;

namespace {

// A size whose pixels the view's budget has no room for throws QuotaExceededError; the canvas keeps its size.
void widthSetter(H5ElementCanvas* c, const char* text) {
    // The text goes to the element unparsed, and a false result is the one sign that the new size
    // was refused.
    if (!c->setWidth(text))
        throwBudgetSpent("set the 'width' property on 'HTMLCanvasElement'");
}

// Width and height are set by separate calls with a budget check each, so when a script assigns
// both, the first can take effect and the second still throw.
void heightSetter(H5ElementCanvas* c, const char* text) {
    if (!c->setHeight(text))
        throwBudgetSpent("set the 'height' property on 'HTMLCanvasElement'");
}

// getTransform: a DOMMatrix-like object of the current transform (a..f and m11..m42).
JSValue getTransformJS(JSContext* ctx, JSValueConst self, int, JSValueConst*, int) {
    // This free function is registered without a thunk, so it sets up its own context scope and
    // checks its own receiver.
    ScopeContext scope(ctx);
    RenderingContext* c = ScriptObject::checkThisPtr<RenderingContext>(ctx, self);
    // A failed receiver check leaves its exception pending in the context, so JS_EXCEPTION is the
    // matching result and nothing may be created before this point.
    if (!c)
        return JS_EXCEPTION;
    // The pointer is borrowed from the context and covers six floats in the order a, b, c, d, e,
    // f. Their values are copied out below, so the script's object does not follow later transform
    // changes.
    const float* t = c->getTransform();
    JSValue m = JS_NewObject(ctx);
    // The two name tables run in parallel: index i in both belongs to t[i]. After translate(10,
    // 20) on a fresh context t is {1, 0, 0, 1, 10, 20}, so e and m41 read 10, f and m42 read 20.
    static const char* const kNames[6] = {"a", "b", "c", "d", "e", "f"};
    static const char* const kLong[6] = {"m11", "m12", "m21", "m22", "m41", "m42"};
    for (int i = 0; i < 6; ++i) {
        // JS_SetPropertyStr takes over the value it is given, so each property gets a number of
        // its own and nothing has to be freed here.
        JS_SetPropertyStr(ctx, m, kNames[i], JS_NewFloat64(ctx, double(t[i])));
        JS_SetPropertyStr(ctx, m, kLong[i], JS_NewFloat64(ctx, double(t[i])));
    }
    JS_SetPropertyStr(ctx, m, "is2D", JS_TRUE);
    // The comparison is exact. A rotation that is later turned back may leave a tiny rounding
    // rest, and isIdentity is then false.
    const bool identity = t[0] == 1.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 1.0f && t[4] == 0.0f && t[5] == 0.0f;
    JS_SetPropertyStr(ctx, m, "isIdentity", JS_NewBool(ctx, identity));
    return m;
}

// setLineDash(segments): any array-like of numbers.
JSValue setLineDashJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    RenderingContext* c = ScriptObject::checkThisPtr<RenderingContext>(ctx, self);
    if (!c)
        return JS_EXCEPTION;
    // Testing argc first keeps argv[0] from being read when there is no argument. Strings are
    // refused although they have a length, because they are not objects.
    if (argc < 1 || !JS_IsObject(argv[0]))
        return JS_ThrowTypeError(ctx, "Failed to execute 'setLineDash': The provided value cannot be converted to a "
                                      "sequence.");
    // An object without a length yields undefined, which converts to 0 and so gives an empty dash
    // list.
    JSValue lengthValue = JS_GetPropertyStr(ctx, argv[0], "length");
    uint32_t n = 0;
    JS_ToUint32(ctx, &n, lengthValue);
    // The conversion does not consume the property value, so the reference from JS_GetPropertyStr
    // is released here.
    JS_FreeValue(ctx, lengthValue);
    std::vector<float> segments;
    // The length comes from the script and may be any 32-bit number, so kMaxDash bounds the work
    // and the memory. Entries past that limit are left out without an error.
    for (uint32_t i = 0; i < n && i < uint32_t(RenderingContext::kMaxDash); ++i) {
        JSValue v = JS_GetPropertyUint32(ctx, argv[0], i);
        double d = 0.0;
        // The result is kept in r because v must stay alive during the conversion and must be
        // freed on both paths after it.
        const int r = JS_ToFloat64(ctx, &d, v);
        JS_FreeValue(ctx, v);
        // A value that cannot be converted, such as a symbol, ends the call with its exception
        // pending. The context has not been touched yet, so the old dash list stays.
        if (r < 0)
            return JS_EXCEPTION;
        segments.push_back(float(d));
    }
    c->setLineDash(segments);
    return JS_UNDEFINED;
}

JSValue getLineDashJS(JSContext* ctx, JSValueConst self, int, JSValueConst*, int) {
    ScopeContext scope(ctx);
    RenderingContext* c = ScriptObject::checkThisPtr<RenderingContext>(ctx, self);
    if (!c)
        return JS_EXCEPTION;
    // The array below is filled from this local copy, so a script that changes the array does not
    // change the context; it has to call setLineDash again.
    const std::vector<float> dash = c->getLineDash();
    JSValue a = JS_NewArray(ctx);
    for (size_t i = 0; i < dash.size(); ++i)
        JS_SetPropertyUint32(ctx, a, uint32_t(i), JS_NewFloat64(ctx, double(dash[i])));
    return a;
}

// clip(rule): the fill rule plays no part in a bounding box.
void clipJS(RenderingContext* c) {
    // No script argument is read, so clip("evenodd") and clip() do the same.
    c->clip();
}

bool isPointInPathJS(RenderingContext* c, float x, float y, const char* rule) {
    // A rule that was left out may arrive as null or as the text "undefined"; both become
    // "nonzero". Any other word is passed on unchanged, and the null test must come first because
    // strcmp cannot take null.
    return c->isPointInPath(x, y, stringT(rule && strcmp(rule, "undefined") != 0 ? rule : "nonzero"));
}

} // namespace

// NAME serves both as the member function and, turned into a string, as the script name, so
// renaming a method of RenderingContext also renames it for pages. The macro expects a helper
// called h in scope.
#define TW_CANVAS_METHOD(NAME, LENGTH)                                                                                 \
    h.method(#NAME, LENGTH, &TW_SCRIPT_THUNK(&RenderingContext::NAME)::ScriptCFunction)
// Here the script name is a separate string, since the getter and setter have names of their own.
#define TW_CANVAS_ACCESSOR(NAME, GET, SET)                                                                             \
    h.accessor(NAME, &TW_SCRIPT_THUNK(&RenderingContext::GET)::ScriptCFunctionGetter,                                  \
               &TW_SCRIPT_THUNK(&RenderingContext::SET)::ScriptCFunctionSetter)

void renderingContextMembers(ScriptRegsitryHelper& h) {
    TW_CANVAS_ACCESSOR("lineWidth", getLineWidth, setLineWidth);
    TW_CANVAS_ACCESSOR("fillStyle", getFillStyle, setFillStyle);
    TW_CANVAS_ACCESSOR("strokeStyle", getStrokeStyle, setStrokeStyle);
    // font has a setter but no getter, so the accessor macro, which needs both, does not fit.
    h.accessor("font", nullptr, &TW_SCRIPT_THUNK(&RenderingContext::setFont)::ScriptCFunctionSetter);
    TW_CANVAS_ACCESSOR("lineCap", getLineCap, setLineCap);
    TW_CANVAS_ACCESSOR("lineJoin", getLineJoin, setLineJoin);
    // With no setter given, a script can read the owning canvas but not replace it.
    h.accessor("canvas", &TW_SCRIPT_THUNK(&RenderingContext::getCanvas)::ScriptCFunctionGetter, nullptr);
    TW_CANVAS_METHOD(beginPath, 0);
    TW_CANVAS_METHOD(closePath, 0);
    TW_CANVAS_METHOD(moveTo, 2);
    TW_CANVAS_METHOD(lineTo, 2);
    TW_CANVAS_METHOD(stroke, 0);
    TW_CANVAS_METHOD(fill, 0);
    TW_CANVAS_METHOD(arc, 6);
    TW_CANVAS_METHOD(arcTo, 5);
    TW_CANVAS_METHOD(strokeRect, 4);
    TW_CANVAS_METHOD(fillRect, 4);
    TW_CANVAS_METHOD(clearRect, 4);
    // Nine is the longest form, an image and eight numbers. The shorter forms use the same entry,
    // and their missing numbers arrive as NaN.
    TW_CANVAS_METHOD(drawImage, 9);
    TW_CANVAS_METHOD(fillText, 3);
    TW_CANVAS_METHOD(save, 0);
    TW_CANVAS_METHOD(restore, 0);
    TW_CANVAS_METHOD(rect, 4);
    TW_CANVAS_METHOD(bezierCurveTo, 6);
    TW_CANVAS_METHOD(quadraticCurveTo, 4);
    TW_CANVAS_METHOD(scale, 2);
    TW_CANVAS_METHOD(translate, 2);
    TW_CANVAS_METHOD(rotate, 1);
    TW_CANVAS_METHOD(measureText, 1);
    TW_CANVAS_METHOD(setTransform, 6);
    TW_CANVAS_METHOD(resetTransform, 0);
    TW_CANVAS_METHOD(transform, 6);
    // These three build or read script objects and arrays themselves, so they are registered as
    // plain QuickJS functions without a thunk.
    h.method("getTransform", 0, &getTransformJS);
    h.method("setLineDash", 1, &setLineDashJS);
    h.method("getLineDash", 0, &getLineDashJS);
    TW_CANVAS_ACCESSOR("lineDashOffset", getLineDashOffset, setLineDashOffset);
    TW_CANVAS_ACCESSOR("textAlign", getTextAlign, setTextAlign);
    TW_CANVAS_ACCESSOR("textBaseline", getTextBaseline, setTextBaseline);
    // clip and isPointInPath go through the adapters above, which take the context as their first
    // parameter.
    h.method("clip", 0, &TW_RECEIVER(&clipJS)::method);
    h.method("isPointInPath", 2, &TW_RECEIVER(&isPointInPathJS)::method);
}

#undef TW_CANVAS_METHOD
#undef TW_CANVAS_ACCESSOR

// Each metric has a getter and no setter, so a script can only read the result of a measurement.
void texMetrMembers(ScriptRegsitryHelper& h) {
    h.accessor("width", &TW_SCRIPT_THUNK(&TexMetr::getWidth)::ScriptCFunctionGetter, nullptr);
    h.accessor("actualBoundingBoxLeft", &TW_SCRIPT_THUNK(&TexMetr::getActualLeft)::ScriptCFunctionGetter, nullptr);
    h.accessor("actualBoundingBoxRight", &TW_SCRIPT_THUNK(&TexMetr::getActualRight)::ScriptCFunctionGetter, nullptr);
    h.accessor("actualBoundingBoxAscent", &TW_SCRIPT_THUNK(&TexMetr::getActualAscent)::ScriptCFunctionGetter, nullptr);
    h.accessor("actualBoundingBoxDescent", &TW_SCRIPT_THUNK(&TexMetr::getActualDescent)::ScriptCFunctionGetter,
               nullptr);
    h.accessor("fontBoundingBoxAscent", &TW_SCRIPT_THUNK(&TexMetr::getFontAscent)::ScriptCFunctionGetter, nullptr);
    h.accessor("fontBoundingBoxDescent", &TW_SCRIPT_THUNK(&TexMetr::getFontDescent)::ScriptCFunctionGetter, nullptr);
}

void h5ElementCanvasMembers(ScriptRegsitryHelper& h) {
    // The getters bind directly to the element, while the setters go through widthSetter and
    // heightSetter, because the element reports a refused size as false and the adapter turns that
    // into an exception.
    h.accessor("width", &TW_SCRIPT_THUNK(&H5ElementCanvas::getWidth)::ScriptCFunctionGetter,
               &TW_RECEIVER(&widthSetter)::setter);
    h.accessor("height", &TW_SCRIPT_THUNK(&H5ElementCanvas::getHeight)::ScriptCFunctionGetter,
               &TW_RECEIVER(&heightSetter)::setter);
    h.method("getContext", 1, &TW_SCRIPT_THUNK(&H5ElementCanvas::getContext)::ScriptCFunction);
}

} // namespace script
