#pragma once
// What page scripts read about a media element's playback (paused, ended, seeking, readyState, networkState,
// volume, currentSrc), its pending play() promises, and the events that follow each change, fired at the element's
// own handlers. One per audio or video element; view thread only.

#include <array>
#include <vector>

#include "common/private/stringT.h"
#include "core/script/runtime/ScriptVar.h"
#include "tovvideo/TovVideo.h"

namespace tovri {

class H5Element;

class MediaState {
public:
    // readyState and networkState values, as browsers number them.
    enum ReadyState { kHaveNothing = 0, kHaveMetadata = 1, kHaveCurrentData = 2, kHaveFutureData = 3, kHaveEnough = 4 };
    enum NetworkState { kNetworkEmpty = 0, kNetworkIdle = 1, kNetworkLoading = 2, kNetworkNoSource = 3 };
    // The reasons play() promises are rejected with.
    static constexpr const char* kNoLibrary = "The media library is not available.";
    static constexpr const char* kNoSource = "The element has no supported sources.";
    static constexpr const char* kPauseAbort = "The play() request was interrupted by a call to pause().";
    static constexpr const char* kStopAbort = "The play() request was interrupted by a call to stop().";
    static constexpr const char* kLoadAbort = "The play() request was interrupted by a new load request.";
    // Position moved between two "timeupdate" events while playing: four a second.
    static constexpr int kTimeUpdateMs = 250;

    explicit MediaState(H5Element* owner) : mOwner(owner) {}
    MediaState(const MediaState&) = delete;
    MediaState& operator=(const MediaState&) = delete;

    // Fires type at the owner's "on" + type handler and listeners.
    void fire(const char* type);

    // A play() promise's resolving functions, settled when playback starts or cannot.
    void addPlayPromise(const script::ScriptVar& resolve, const script::ScriptVar& reject);
    void resolvePlay();
    // Rejects every pending play() promise with an Error of that name and message.
    void rejectPlay(const char* name, const char* message);
    size_t pendingPlayPromises() const { return mPromises.size(); }

    // A source was opened as playback id (paused): networkState LOADING, currentSrc, then "loadstart".
    void sourceOpened(const stringT& src);
    // The open source is gone (stop, load, a new src): back to no data, paused; no event.
    void sourceClosed();
    // The source cannot be played: networkState, pending play() promises rejected, then "error".
    void sourceFailed();

    // play() on the open source id: from the start after the end; "play" when it was paused, or the promises
    // resolved when it plays already.
    void play(const TovVideoFunctions* lib, int id);
    // pause(): lib and id of the open source, or null and -1. "timeupdate" and "pause" when it was playing.
    void pause(const TovVideoFunctions* lib, int id);
    // currentTime = time: seeks the open source (when there is one), then fires "seeking" unless quiet.
    void setCurrentTime(const TovVideoFunctions* lib, int id, int time, bool quiet = false);
    // The position: the seek's target while seeking, else the library's.
    int currentTime(const TovVideoFunctions* lib, int id) const;
    // A library message for the open playback; lib and id are that playback. False when a handler closed it.
    bool message(int code, const TovVideoFunctions* lib, int id);
    // The per-frame step while a source is open: "durationchange" and "timeupdate" as they fall due.
    void tick(const TovVideoFunctions* lib, int id);

    // The library's volume (0 to 100) for the element's muted flag and volume.
    int volumePercent(bool muted) const;
    // Speeds the library plays at.
    static constexpr double kMinRate = 0.0625;
    static constexpr double kMaxRate = 16.0;
    // playbackRate = rate on the open source id (-1: none yet), then "ratechange". A rate out of range, or a
    // library that plays at one speed, changes nothing.
    void setRate(const TovVideoFunctions* lib, int id, double rate);
    // What a newly opened source id takes over: the volume (with muted) and the rate.
    void applySettings(const TovVideoFunctions* lib, int id, bool muted);

    // Bumped by every open and close: a caller that fired an event checks it to see whether its playback survived.
    unsigned generation() const { return mGeneration; }

    bool paused = true;
    bool ended = false;
    bool seeking = false;
    // The library reported that playback runs, since the last play.
    bool playing = false;
    // The library reported that the open source cannot be played: nothing more will come from it.
    bool failed = false;
    // The poster (when there is one) shows until playback starts or the element seeks.
    bool showPoster = true;
    int readyState = kHaveNothing;
    int networkState = kNetworkEmpty;
    double volume = 1.0;
    double rate = 1.0;
    stringT currentSrc;
    // The duration last reported with "durationchange", in milliseconds.
    int durationMs = 0;
    // The position of the last "timeupdate", or -1 for none yet.
    int lastTimeUpdateMs = -1;
    // Where the running seek goes, in milliseconds.
    int seekTargetMs = 0;

private:
    H5Element* mOwner;
    unsigned mGeneration = 0;
    std::vector<std::array<script::ScriptVar, 2>> mPromises;
};

} // namespace tovri
