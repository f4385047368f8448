/*
 * Tracks the playback state that scripts read from a media element and fires the matching events
 * as library messages, script calls and frame ticks come in. A handler may close or replace the
 * source while an event is being fired, so sourceOpened and sourceClosed bump mGeneration, and
 * message, tick and pause compare it after firing and stop once it has moved. State is written
 * before the event that announces it, so a handler reads the new values. The functions of play()
 * promises wait in mPromises until playback is reported, or until a pause or a failure rejects
 * them.
 */
#include "core/html/media/MediaState.h"

#include <cmath>
#include <cstdlib>

#include "core/html/dom/H5Element.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/runtime/DomErrors.h"

namespace tovri {

namespace {

// Calls a resolving function with one argument; nothing once its context is gone.
void call(script::ScriptVar& fn, JSValue arg) {
    JSContext* ctx = fn.getContextPtr();
    // With a context but nothing callable, the argument is freed here because no call will take
    // it.
    if (!ctx || !fn.isFunction()) {
        if (ctx)
            JS_FreeValue(ctx, arg);
        return;
    }
    fn.docall(JS_UNDEFINED, 1, &arg);
}

} // namespace

void MediaState::fire(const char* type) {
    ObjectPtr<ElementEvent> event(new ElementEvent(mOwner, type, 0, 0));
    // The handler key is "on" plus the type: "play" is fired under "onplay".
    stringT key("on");
    key.append(type);
    mOwner->invokeEvent(key, event);
}

void MediaState::addPlayPromise(const script::ScriptVar& resolve, const script::ScriptVar& reject) {
    mPromises.push_back({resolve, reject});
}

void MediaState::resolvePlay() {
    // The list is swapped out before the first call, so a play() made from inside a callback joins
    // a fresh list and this loop does not walk a vector that is growing.
    std::vector<std::array<script::ScriptVar, 2>> due;
    due.swap(mPromises);
    for (auto& pair : due)
        call(pair[0], JS_UNDEFINED);
}

void MediaState::rejectPlay(const char* name, const char* message) {
    std::vector<std::array<script::ScriptVar, 2>> due;
    due.swap(mPromises);
    for (auto& pair : due) {
        // A pair whose context is gone is skipped; the pairs after it are still rejected.
        JSContext* ctx = pair[1].getContextPtr();
        if (!ctx)
            continue;
        // A DOMException, as browsers reject with.
        JSValue error = script::newDomError(ctx, name, message);
        // Building the error can itself throw. The exception is then taken off the context and
        // becomes the rejection value.
        if (JS_IsException(error))
            error = JS_GetException(ctx);
        call(pair[1], error);
    }
}

void MediaState::sourceOpened(const stringT& src) {
    // The generation moves before the event at the end, so a caller further up the stack can tell
    // that its playback was replaced. The paused flag, the volume and the rate are left as they
    // are.
    ++mGeneration;
    currentSrc = src;
    networkState = kNetworkLoading;
    readyState = kHaveNothing;
    ended = false;
    seeking = false;
    playing = false;
    failed = false;
    durationMs = 0;
    lastTimeUpdateMs = -1;
    fire("loadstart");
}

void MediaState::sourceClosed() {
    ++mGeneration;
    paused = true;
    ended = false;
    seeking = false;
    playing = false;
    failed = false;
    showPoster = true;
    readyState = kHaveNothing;
    // currentSrc outlives the close, so an element that has had a source returns to idle, not to
    // empty.
    networkState = currentSrc.empty() ? kNetworkEmpty : kNetworkIdle;
    durationMs = 0;
    lastTimeUpdateMs = -1;
}

void MediaState::sourceFailed() {
    // A failure before any metadata means there was no usable source; a later one leaves the
    // network idle and keeps readyState.
    networkState = readyState == kHaveNothing ? kNetworkNoSource : kNetworkIdle;
    playing = false;
    failed = true;
    rejectPlay("NotSupportedError", "Failed to load because no supported source was found.");
    fire("error");
}

void MediaState::play(const TovVideoFunctions* lib, int id) {
    if (ended) {
        // Starts over; the library's "seeked" passes unreported as no seek is pending here.
        ended = false;
        lib->seek(0, id);
    }
    if (!paused) {
        // Not paused means a resume was already asked for. If the library has confirmed it, the
        // waiting promises resolve now; otherwise they stay until kTovVideoPlaying arrives.
        if (playing)
            resolvePlay();
        return;
    }
    paused = false;
    showPoster = false;
    lib->resume(id);
    fire("play");
}

void MediaState::pause(const TovVideoFunctions* lib, int id) {
    if (paused)
        return;
    paused = true;
    playing = false;
    const unsigned generation = mGeneration;
    if (lib && id >= 0) {
        lib->pause(id);
        // The position is read after the library has paused. The "timeupdate" handler may close
        // the source, hence the check before "pause" is fired.
        lastTimeUpdateMs = lib->currentTime(id);
        fire("timeupdate");
        if (generation != mGeneration)
            return;
    }
    fire("pause");
    if (generation == mGeneration)
        rejectPlay("AbortError", kPauseAbort);
}

void MediaState::setCurrentTime(const TovVideoFunctions* lib, int id, int time, bool quiet) {
    if (lib && id >= 0) {
        // With a duration of 5000, a time of -20 becomes 0 and 7000 becomes 5000. While the
        // duration is still 0 there is no upper bound.
        int target = time < 0 ? 0 : time;
        if (durationMs > 0 && target > durationMs)
            target = durationMs;
        lib->seek(target, id);
        seekTargetMs = target;
        seeking = true;
        ended = false;
        showPoster = false;
    }
    if (!quiet)
        fire("seeking");
}

int MediaState::currentTime(const TovVideoFunctions* lib, int id) const {
    if (!lib || id < 0)
        return 0;
    return seeking ? seekTargetMs : lib->currentTime(id);
}

bool MediaState::message(int code, const TovVideoFunctions* lib, int id) {
    const unsigned generation = mGeneration;
    auto alive = [&] { return generation == mGeneration; };
    switch (code) {
    case kTovVideoLoaded: {
        // readyState leaves kHaveNothing on the first report, so a repeated one does not run the
        // loading events again.
        if (readyState != kHaveNothing)
            return true;
        networkState = kNetworkIdle;
        const int duration = lib->duration(id);
        readyState = kHaveMetadata;
        if (duration != durationMs) {
            durationMs = duration;
            fire("durationchange");
            if (!alive())
                return false;
        }
        struct Step {
            const char* type;
            int state;
        };
        static const Step kSteps[] = {{"loadedmetadata", kHaveMetadata},
                                      {"loadeddata", kHaveCurrentData},
                                      {"canplay", kHaveFutureData},
                                      {"canplaythrough", kHaveEnough}};
        // The steps run in order within one message, and a handler that closes the source ends the
        // run.
        for (const Step& step : kSteps) {
            readyState = step.state;
            fire(step.type);
            if (!alive())
                return false;
        }
        return true;
    }
    case kTovVideoPlaying:
        // A report that crossed a pause.
        if (paused)
            return true;
        playing = true;
        fire("playing");
        if (!alive())
            return false;
        resolvePlay();
        return alive();
    case kTovVideoEnded:
        ended = true;
        playing = false;
        lastTimeUpdateMs = lib->currentTime(id);
        fire("timeupdate");
        if (!alive())
            return false;
        if (!paused) {
            // The library holds its clock too, so that a later play() resumes it.
            paused = true;
            lib->pause(id);
            fire("pause");
            if (!alive())
                return false;
        }
        fire("ended");
        return alive();
    case kTovVideoSeeked:
        // Seeks made by setCurrentTime set this flag; the rewind in play() does not.
        if (!seeking)
            return true;
        seeking = false;
        lastTimeUpdateMs = lib->currentTime(id);
        fire("timeupdate");
        if (!alive())
            return false;
        fire("seeked");
        return alive();
    case kTovVideoError:
        sourceFailed();
        return alive();
    default:
        return true;
    }
}

void MediaState::tick(const TovVideoFunctions* lib, int id) {
    const unsigned generation = mGeneration;
    if (readyState >= kHaveMetadata) {
        const int duration = lib->duration(id);
        if (duration != durationMs) {
            durationMs = duration;
            fire("durationchange");
            if (generation != mGeneration)
                return;
        }
    }
    if (paused || !playing || seeking)
        return;
    const int position = lib->currentTime(id);
    if (lastTimeUpdateMs < 0 || std::abs(position - lastTimeUpdateMs) >= kTimeUpdateMs) {
        // On the grid of the last one while playing on, so that frames between two steps do not slow the pace; a
        // jump starts a new grid.
        const int next = lastTimeUpdateMs + kTimeUpdateMs;
        lastTimeUpdateMs =
            lastTimeUpdateMs >= 0 && position >= next && position < next + kTimeUpdateMs ? next : position;
        fire("timeupdate");
    }
}

void MediaState::setRate(const TovVideoFunctions* lib, int id, double value) {
    // The range test is written so that NaN fails it too. With id -1 the rate is only stored, and
    // applySettings hands it to the next playback.
    if (!lib || !lib->setRate || !(value >= kMinRate && value <= kMaxRate) || value == rate)
        return;
    rate = value;
    if (id >= 0)
        lib->setRate(rate, id);
    fire("ratechange");
}

void MediaState::applySettings(const TovVideoFunctions* lib, int id, bool muted) {
    // Values equal to 100 percent and 1.0 are not sent, which relies on a new playback starting
    // with them.
    const int percent = volumePercent(muted);
    if (percent != 100)
        lib->setVolume(percent, id);
    if (rate != 1.0 && lib->setRate)
        lib->setRate(rate, id);
}

int MediaState::volumePercent(bool muted) const {
    if (muted)
        return 0;
    // Rounded to the nearest percent: 0.256 gives 26.
    return int(std::lround(volume * 100.0));
}

} // namespace tovri
