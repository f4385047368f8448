// The member tables of the image and Lottie element classes.

#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/script/classes/ScriptElementBinding.h"
#include "core/script/classes/ScriptImageClasses.h"

namespace script {

using namespace tovri;

namespace {

// The image accessors: setters take the text as converted, getters answer the element's values.
int widthJS(H5ElementImage* e) {
    return e->getWidth();
}

int heightJS(H5ElementImage* e) {
    return e->getHeight();
}

stringT srcJS(H5ElementImage* e) {
    return e->getSrc();
}

void setSrcJS(H5ElementImage* e, const char* text) {
    e->setSource(text);
}

// Sizes go in as text and come out as numbers: img.width = 100 arrives here as "100", the element
// interprets it, and widthJS answers an int.
void setWidthJS(H5ElementImage* e, const char* text) {
    e->setWidth(text);
}

void setHeightJS(H5ElementImage* e, const char* text) {
    e->setHeight(text);
}

// setProperty reads its own arguments: the whole call goes to the element.
int setPropertyJS(CallStack& s) {
    // checkThisPtr answers null for a receiver that is no Lottie element; the call then returns 0
    // without touching the arguments.
    H5ElementLottie* e = ScriptObject::checkThisPtr<H5ElementLottie>(s.ctx, s.thisObj);
    return e ? e->setProperty(s) : 0;
}

// getDuration without an argument answers seconds.
float durationJS(H5ElementLottie* e, bool inFrames) {
    return e->getDuration(inFrames);
}

// Maps the template index of the handler accessors to the event key. The keys are built once, on
// the first call, and handed out by reference; i must be 0 or 1, the values used in
// h5ElementLottieMembers.
const stringT& lottieKey(int i) {
    static const stringT keys[2] = {stringT("oncomplete"), stringT("onenterframe")};
    return keys[i];
}

template <int I> JSValue lottieHandlerGet(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    H5ElementLottie* target = ScriptObject::checkThisPtr<H5ElementLottie>(ctx, self);
    if (!target)
        return JS_EXCEPTION;
    return ScriptObject::push(ctx, target->getEventListener(lottieKey(I)));
}

template <int I> JSValue lottieHandlerSet(JSContext* ctx, JSValueConst self, JSValueConst value, int) {
    ScopeContext scope(ctx);
    H5ElementLottie* target = ScriptObject::checkThisPtr<H5ElementLottie>(ctx, self);
    if (!target)
        return JS_EXCEPTION;
    // The listener is stored under the same key that lottieHandlerGet reads, wrapped for the
    // context of this call.
    target->setEventListener(lottieKey(I), ScriptVar(ctx, value, true));
    // Storing may leave an error pending instead of throwing it; it is turned into a script
    // exception here, or the assignment would look successful.
    return rethrowPendingError(ctx) ? JS_EXCEPTION : JS_UNDEFINED;
}

} // namespace

void h5ElementImageMembers(ScriptRegsitryHelper& h) {
    // TW_RECEIVER wraps the free functions above, whose first parameter is the element.
    h.accessor("src", &TW_RECEIVER(&srcJS)::getter, &TW_RECEIVER(&setSrcJS)::setter);
    h.accessor("height", &TW_RECEIVER(&heightJS)::getter, &TW_RECEIVER(&setHeightJS)::setter);
    h.accessor("width", &TW_RECEIVER(&widthJS)::getter, &TW_RECEIVER(&setWidthJS)::setter);
}

void h5ElementLottieMembers(ScriptRegsitryHelper& h) {
    h.method("play", 0, &TW_SCRIPT_THUNK(&H5ElementLottie::play)::ScriptCFunction);
    h.method("stop", 0, &TW_SCRIPT_THUNK(&H5ElementLottie::stop)::ScriptCFunction);
    h.method("pause", 0, &TW_SCRIPT_THUNK(&H5ElementLottie::pause)::ScriptCFunction);
    h.accessor("autoPlay", &TW_SCRIPT_THUNK(&H5ElementLottie::getAutoPlay)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementLottie::setAutoPlay)::ScriptCFunctionSetter);
    h.accessor("loop", &TW_SCRIPT_THUNK(&H5ElementLottie::getLoop)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementLottie::setLoop)::ScriptCFunctionSetter);
    h.method("setDirection", 1, &TW_SCRIPT_THUNK(&H5ElementLottie::setDirection)::ScriptCFunction);
    h.method("getDuration", 1, &TW_RECEIVER(&durationJS)::method);
    h.method("setSpeed", 1, &TW_SCRIPT_THUNK(&H5ElementLottie::setSpeed)::ScriptCFunction);
    // setPropertyJS takes the raw CallStack, so it goes through TW_SCRIPT_THUNK like the member
    // functions and not through TW_RECEIVER like durationJS.
    h.method("setProperty", 1, &TW_SCRIPT_THUNK(&setPropertyJS)::ScriptCFunction);
    h.method("gotoAndPlay", 2, &TW_SCRIPT_THUNK(&H5ElementLottie::gotoAndPlay)::ScriptCFunction);
    h.method("gotoAndStop", 2, &TW_SCRIPT_THUNK(&H5ElementLottie::gotoAndStop)::ScriptCFunction);
    h.method("enableSimd", 1, &TW_SCRIPT_THUNK(&H5ElementLottie::enableSimd)::ScriptCFunction);
    // The index in both templates must be the key's position in lottieKey: 0 is oncomplete, 1 is
    // onenterframe. A mismatch would connect the property to the other event.
    h.accessor("oncomplete", &lottieHandlerGet<0>, &lottieHandlerSet<0>);
    h.accessor("onenterframe", &lottieHandlerGet<1>, &lottieHandlerSet<1>);
}

} // namespace script
