// The member tables of the audio and video element classes: each member converts its arguments and calls one
// operation of the element.

#include "core/script/classes/ScriptMediaClasses.h"

#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/script/classes/ScriptDomErrors.h"
#include "core/script/classes/ScriptElementBinding.h"

#include <cstdio>

namespace script {

using namespace tovri;

namespace {

// The seven handler properties, in member-table order.
template <class T> void handlerMembers(ScriptRegsitryHelper& h) {
// The name is used twice: as text and pasted into two member names. TW_MEDIA_HANDLER(play)
// registers "onplay" with &T::getonplayDelegate as getter and &T::setonplayDelegate as setter. A
// name added to the list therefore needs both methods on every class that handlerMembers is
// instantiated for, or the build stops.
#define TW_MEDIA_HANDLER(NAME)                                                                                         \
    h.accessor("on" #NAME, &TW_SCRIPT_THUNK(&T::geton##NAME##Delegate)::ScriptCFunctionGetter,                         \
               &TW_SCRIPT_THUNK(&T::seton##NAME##Delegate)::ScriptCFunctionSetter);
    TW_MEDIA_HANDLER(play)
    TW_MEDIA_HANDLER(playing)
    TW_MEDIA_HANDLER(ended)
    TW_MEDIA_HANDLER(pause)
    TW_MEDIA_HANDLER(seeking)
    TW_MEDIA_HANDLER(seeked)
    TW_MEDIA_HANDLER(error)
    TW_MEDIA_HANDLER(timeupdate)
    TW_MEDIA_HANDLER(durationchange)
    TW_MEDIA_HANDLER(loadstart)
    TW_MEDIA_HANDLER(loadedmetadata)
    TW_MEDIA_HANDLER(loadeddata)
    TW_MEDIA_HANDLER(canplay)
    TW_MEDIA_HANDLER(canplaythrough)
    TW_MEDIA_HANDLER(volumechange)
    TW_MEDIA_HANDLER(ratechange)
    TW_MEDIA_HANDLER(emptied)
#undef TW_MEDIA_HANDLER
}

// Control comes back to the caller after the error is raised, so each caller returns straight
// after this call instead of going on to use the refused value.
void throwNamed(JSContext* ctx, const char* name, const stringT& message) {
    throwDomError(ctx, name, message.c_str());
}

// play(): a promise that settles when playback starts or cannot (the element's media state holds its functions).
template <class T> int playJS(CallStack& s) {
    T* element = ScriptObject::checkThisPtr<T>(s.ctx, s.thisObj);
    if (!element)
        return 0;
    // QuickJS fills funcs[0] with the resolve function and funcs[1] with the reject function;
    // addPlayPromise is given them in that order.
    JSValue funcs[2];
    JSValue promise = JS_NewPromiseCapability(s.ctx, funcs);
    if (JS_IsException(promise))
        return 0;
    // The functions are registered before play() runs, so an outcome reached during that call
    // already finds this promise among those to settle. With the two steps swapped, such an
    // outcome would miss it.
    element->media().addPlayPromise(script::ScriptVar(s.ctx, funcs[0], false),
                                    script::ScriptVar(s.ctx, funcs[1], false));
    element->play();
    // The return value 1 goes with a result placed in s.ret; the early exits above return 0 and
    // leave s.ret untouched.
    s.ret = promise;
    return 1;
}

// volume = v: a number from 0 to 1, else an IndexSizeError as in browsers.
template <class T> int volumeSetJS(CallStack& s) {
    // A missing argument ends the call here, because argv[0] may be read only when argc is at
    // least 1.
    T* element = ScriptObject::checkThisPtr<T>(s.ctx, s.thisObj);
    if (!element || s.argc < 1)
        return 0;
    double v = 0;
    // The conversion can run script (a valueOf method, for example) and fail with its own
    // exception. Returning at once keeps that exception instead of replacing it with the range
    // error below.
    if (JS_ToFloat64(s.ctx, &v, s.argv[0]) < 0)
        return 0;
    // Written as a negated "in range" test so that NaN is refused too: every comparison with NaN
    // is false, whereas v < 0.0 || v > 1.0 would let it through. Setting "abc" converts to NaN and
    // ends here, as does 1.5; 0 and 1 themselves are accepted.
    if (!(v >= 0.0 && v <= 1.0)) {
        char text[96];
        snprintf(text, sizeof text, "The volume provided (%g) is outside the range [0, 1].", v);
        throwNamed(s.ctx, "IndexSizeError", stringT(text));
        return 0;
    }
    // Reached only with a number from 0 to 1. As a setter has no result, success returns 0 just
    // like the failures above.
    element->setVolume(v);
    return 0;
}

// playbackRate = r: 0.0625 to 16, else a NotSupportedError as in browsers.
template <class T> int rateSetJS(CallStack& s) {
    T* element = ScriptObject::checkThisPtr<T>(s.ctx, s.thisObj);
    if (!element || s.argc < 1)
        return 0;
    double v = 0;
    if (JS_ToFloat64(s.ctx, &v, s.argv[0]) < 0)
        return 0;
    // The same negated form as in volumeSetJS, so NaN is refused along with rates outside the two
    // limits; the limits themselves pass.
    if (!(v >= MediaState::kMinRate && v <= MediaState::kMaxRate)) {
        char text[96];
        snprintf(text, sizeof text, "The provided playback rate (%g) is not in the supported playback range.", v);
        throwNamed(s.ctx, "NotSupportedError", stringT(text));
        return 0;
    }
    element->setPlaybackRate(v);
    return 0;
}

// start(i) and end(i) of a time range list; data: the count and the value.
JSValue rangeEdge(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValue* data) {
    // index stays 0 when the call has no argument, so start() acts as start(0).
    int32_t index = 0;
    int32_t count = 0;
    if ((argc > 0 && JS_ToInt32(ctx, &index, argv[0]) < 0) || JS_ToInt32(ctx, &count, data[0]) < 0)
        return JS_EXCEPTION;
    // With a count of 0 no index passes, so an empty list throws for every call. With a count of 1
    // only index 0 does.
    if (index < 0 || index >= count) {
        char text[96];
        snprintf(text, sizeof text, "The index provided (%d) is greater than or equal to the maximum bound (%d).",
                 int(index), int(count));
        throwNamed(ctx, "IndexSizeError", stringT(text));
        return JS_EXCEPTION;
    }
    // The function object keeps its own reference to data[1] for later calls, so the caller is
    // handed a new one.
    return JS_DupValue(ctx, data[1]);
}

// A time range list of one range from 0 to end (milliseconds), or of none when end is 0.
JSValue timeRanges(JSContext* ctx, int end) {
    // An end of 5000 gives length 1, start(0) = 0 and end(0) = 5000. An end of 0 or less gives
    // length 0, and both functions then throw.
    const int count = end > 0 ? 1 : 0;
    JSValue ranges = JS_NewObject(ctx);
    // Both values are plain integers, which QuickJS does not count references for, so data needs
    // no freeing at the end.
    JSValue data[2] = {JS_NewInt32(ctx, count), JS_NewInt32(ctx, 0)};
    JS_SetPropertyStr(ctx, ranges, "length", JS_NewInt32(ctx, count));
    JS_SetPropertyStr(ctx, ranges, "start", JS_NewCFunctionData(ctx, rangeEdge, 1, 0, 2, data));
    // JS_NewCFunctionData copies the data values into the function it creates, so changing data[1]
    // here affects only "end"; "start" keeps its 0. Both share rangeEdge and differ in this value
    // alone.
    data[1] = JS_NewInt32(ctx, end);
    JS_SetPropertyStr(ctx, ranges, "end", JS_NewCFunctionData(ctx, rangeEdge, 1, 0, 2, data));
    return ranges;
}

// buffered and seekable: the whole source once its duration is known (local files and downloads are read whole).
template <class T> int rangesJS(CallStack& s) {
    T* element = ScriptObject::checkThisPtr<T>(s.ctx, s.thisObj);
    if (!element)
        return 0;
    const MediaState& state = element->media();
    // Below kHaveMetadata the end is passed as 0, whatever durationMs holds, which gives an empty
    // list. Each read builds a new object, so a list that script has kept does not follow later
    // changes.
    s.ret = timeRanges(s.ctx, state.readyState >= MediaState::kHaveMetadata ? state.durationMs : 0);
    return 1;
}

// Members registered with nullptr have a getter only. volume and playbackRate read straight from
// the element but are written through volumeSetJS and rateSetJS, so the range checks come before
// the element's own setters. buffered and seekable share one getter and report the same range.
template <class T> void stateAccessors(ScriptRegsitryHelper& h) {
    h.accessor("paused", &TW_SCRIPT_THUNK(&T::getPaused)::ScriptCFunctionGetter, nullptr);
    h.accessor("ended", &TW_SCRIPT_THUNK(&T::getEnded)::ScriptCFunctionGetter, nullptr);
    h.accessor("seeking", &TW_SCRIPT_THUNK(&T::getSeeking)::ScriptCFunctionGetter, nullptr);
    h.accessor("readyState", &TW_SCRIPT_THUNK(&T::getReadyState)::ScriptCFunctionGetter, nullptr);
    h.accessor("networkState", &TW_SCRIPT_THUNK(&T::getNetworkState)::ScriptCFunctionGetter, nullptr);
    h.accessor("currentSrc", &TW_SCRIPT_THUNK(&T::getCurrentSrc)::ScriptCFunctionGetter, nullptr);
    h.accessor("volume", &TW_SCRIPT_THUNK(&T::getVolume)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&volumeSetJS<T>)::ScriptCFunctionSetter);
    h.accessor("playbackRate", &TW_SCRIPT_THUNK(&T::getPlaybackRate)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&rateSetJS<T>)::ScriptCFunctionSetter);
    h.accessor("buffered", &TW_SCRIPT_THUNK(&rangesJS<T>)::ScriptCFunctionGetter, nullptr);
    h.accessor("seekable", &TW_SCRIPT_THUNK(&rangesJS<T>)::ScriptCFunctionGetter, nullptr);
}

// play goes through playJS because it has to create and return a promise; the other methods are
// bound directly to the element's own.
template <class T> void playbackMethods(ScriptRegsitryHelper& h) {
    h.method("play", 0, &TW_SCRIPT_THUNK(&playJS<T>)::ScriptCFunction);
    h.method("pause", 0, &TW_SCRIPT_THUNK(&T::pause)::ScriptCFunction);
    h.method("resume", 0, &TW_SCRIPT_THUNK(&T::resume)::ScriptCFunction);
    h.method("seek", 1, &TW_SCRIPT_THUNK(&T::seek)::ScriptCFunction);
    h.method("stop", 0, &TW_SCRIPT_THUNK(&T::stop)::ScriptCFunction);
    h.method("load", 0, &TW_SCRIPT_THUNK(&T::load)::ScriptCFunction);
}

template <class T> void srcAccessor(ScriptRegsitryHelper& h) {
    h.accessor("src", &TW_SCRIPT_THUNK(&T::getSrc)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setSrc)::ScriptCFunctionSetter);
}

template <class T> void loopAccessor(ScriptRegsitryHelper& h) {
    h.accessor("loop", &TW_SCRIPT_THUNK(&T::getLoop)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setLoop)::ScriptCFunctionSetter);
}

// currentTime and muted can be written, while duration is registered without a setter.
template <class T> void timeAndSoundAccessors(ScriptRegsitryHelper& h) {
    h.accessor("currentTime", &TW_SCRIPT_THUNK(&T::getCurrentTime)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setCurrentTime)::ScriptCFunctionSetter);
    h.accessor("muted", &TW_SCRIPT_THUNK(&T::getMuted)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setMuted)::ScriptCFunctionSetter);
    h.accessor("duration", &TW_SCRIPT_THUNK(&T::getDuration)::ScriptCFunctionGetter, nullptr);
}

} // namespace

// The templates take the addresses of members of the class, so H5ElementAudio must offer each one
// they name, with a signature that TW_SCRIPT_THUNK accepts; a missing one shows up at compile
// time.
void h5ElementAudioMembers(ScriptRegsitryHelper& h) {
    srcAccessor<H5ElementAudio>(h);
    loopAccessor<H5ElementAudio>(h);
    timeAndSoundAccessors<H5ElementAudio>(h);
    playbackMethods<H5ElementAudio>(h);
    h.method("canPlayType", 1, &TW_SCRIPT_THUNK(&H5ElementAudio::canPlayType)::ScriptCFunction);
    handlerMembers<H5ElementAudio>(h);
    stateAccessors<H5ElementAudio>(h);
}

// Shares all the member groups of the audio table, registered in a different order, and adds
// autoPlay and poster. A change to a shared template therefore reaches both classes.
void h5ElementVideoMembers(ScriptRegsitryHelper& h) {
    playbackMethods<H5ElementVideo>(h);
    h.accessor("autoPlay", &TW_SCRIPT_THUNK(&H5ElementVideo::getAutoPlay)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementVideo::setAutoPlay)::ScriptCFunctionSetter);
    srcAccessor<H5ElementVideo>(h);
    loopAccessor<H5ElementVideo>(h);
    h.accessor("poster", &TW_SCRIPT_THUNK(&H5ElementVideo::getPoster)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementVideo::setPoster)::ScriptCFunctionSetter);
    timeAndSoundAccessors<H5ElementVideo>(h);
    h.method("canPlayType", 1, &TW_SCRIPT_THUNK(&H5ElementVideo::canPlayType)::ScriptCFunction);
    handlerMembers<H5ElementVideo>(h);
    stateAccessors<H5ElementVideo>(h);
}

} // namespace script
