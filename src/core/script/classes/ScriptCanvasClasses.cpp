// The member tables of the canvas classes: each member converts its arguments (a number left out arrives as NaN)
// and calls one operation of the context or the element, which only records commands.

#include "core/script/classes/ScriptCanvasClasses.h"

#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/RenderingContext.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

#define TW_CANVAS_METHOD(NAME, LENGTH)                                                                                 \
    h.method(#NAME, LENGTH, &TW_SCRIPT_THUNK(&RenderingContext::NAME)::ScriptCFunction)
#define TW_CANVAS_ACCESSOR(NAME, GET, SET)                                                                             \
    h.accessor(NAME, &TW_SCRIPT_THUNK(&RenderingContext::GET)::ScriptCFunctionGetter,                                  \
               &TW_SCRIPT_THUNK(&RenderingContext::SET)::ScriptCFunctionSetter)

void renderingContextMembers(ScriptRegsitryHelper& h) {
    TW_CANVAS_ACCESSOR("lineWidth", getLineWidth, setLineWidth);
    TW_CANVAS_ACCESSOR("fillStyle", getFillStyle, setFillStyle);
    TW_CANVAS_ACCESSOR("strokeStyle", getStrokeStyle, setStrokeStyle);
    h.accessor("font", nullptr, &TW_SCRIPT_THUNK(&RenderingContext::setFont)::ScriptCFunctionSetter);
    TW_CANVAS_ACCESSOR("lineCap", getLineCap, setLineCap);
    TW_CANVAS_ACCESSOR("lineJoin", getLineJoin, setLineJoin);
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
}

#undef TW_CANVAS_METHOD
#undef TW_CANVAS_ACCESSOR

void texMetrMembers(ScriptRegsitryHelper& h) {
    h.accessor("width", &TW_SCRIPT_THUNK(&TexMetr::getWidth)::ScriptCFunctionGetter, nullptr);
}

void h5ElementCanvasMembers(ScriptRegsitryHelper& h) {
    h.accessor("width", &TW_SCRIPT_THUNK(&H5ElementCanvas::getWidth)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementCanvas::setWidth)::ScriptCFunctionSetter);
    h.accessor("height", &TW_SCRIPT_THUNK(&H5ElementCanvas::getHeight)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementCanvas::setHeight)::ScriptCFunctionSetter);
    h.method("getContext", 1, &TW_SCRIPT_THUNK(&H5ElementCanvas::getContext)::ScriptCFunction);
}

} // namespace script
