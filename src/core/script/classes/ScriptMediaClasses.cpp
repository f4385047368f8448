// The member tables of the audio and video element classes: each member converts its arguments and calls one
// operation of the element.

#include "core/script/classes/ScriptMediaClasses.h"

#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

namespace {

// The seven handler properties, in member-table order.
template <class T> void handlerMembers(ScriptRegsitryHelper& h) {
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
#undef TW_MEDIA_HANDLER
}

template <class T> void playbackMethods(ScriptRegsitryHelper& h) {
    h.method("play", 0, &TW_SCRIPT_THUNK(&T::play)::ScriptCFunction);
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

template <class T> void timeAndSoundAccessors(ScriptRegsitryHelper& h) {
    h.accessor("currentTime", &TW_SCRIPT_THUNK(&T::getCurrentTime)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setCurrentTime)::ScriptCFunctionSetter);
    h.accessor("muted", &TW_SCRIPT_THUNK(&T::getMuted)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setMuted)::ScriptCFunctionSetter);
    h.accessor("duration", &TW_SCRIPT_THUNK(&T::getDuration)::ScriptCFunctionGetter, nullptr);
}

} // namespace

void h5ElementAudioMembers(ScriptRegsitryHelper& h) {
    srcAccessor<H5ElementAudio>(h);
    loopAccessor<H5ElementAudio>(h);
    timeAndSoundAccessors<H5ElementAudio>(h);
    playbackMethods<H5ElementAudio>(h);
    h.method("canPlayType", 1, &TW_SCRIPT_THUNK(&H5ElementAudio::canPlayType)::ScriptCFunction);
    handlerMembers<H5ElementAudio>(h);
}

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
}

} // namespace script
