#pragma once
// What the audio and video elements share about the media library: its table, the process-wide maps from playback
// ids to elements that route the library's callbacks, the callbacks themselves, and the background and foreground
// hooks of an element.

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "tovvideo/TovVideo.h"

namespace tovri {

class H5Element;
class H5ElementAudio;
class H5ElementVideo;

// The media library's table, or null when the library is not in the process (looked up once).
const TovVideoFunctions* hf_videoLibrary();

// Playback ids to elements. Views on different threads open and stop playbacks, so the map has a lock; it is not
// held while an element acts on a callback (the library calls back only for the playback being updated, inside
// that element's own update, so the element is alive).
template <class T> class MediaIdMap {
public:
    void add(int id, T* element) {
        std::lock_guard<std::mutex> lock(mMutex);
        mMap[id] = element;
    }
    void remove(int id) {
        std::lock_guard<std::mutex> lock(mMutex);
        mMap.erase(id);
    }
    T* find(int id) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mMap.find(id);
        return it == mMap.end() ? nullptr : it->second;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMap.size();
    }

private:
    std::mutex mMutex;
    std::unordered_map<int, T*> mMap;
};

// The attribute "preload" ("none" keeps the source closed until play()).
extern const NameString NSPreload;

extern MediaIdMap<H5ElementAudio> gAudioMap;
extern MediaIdMap<H5ElementVideo> gVideoMap;

// The callbacks given to the library.
void updateVideoImage(int width, int height, unsigned char* pixels, int id);
void messageCallback(int code, int a, int b, const char* text, int id);
void audioMessageCallback(int code, int a, int b, const char* text, int id);

// The library's log level for the "log-level" attribute: "debug" 3, "info" 4, "warn" 5, anything else 6.
int hf_mediaLogLevel(const stringT& value);
// What canPlayType answers for a MIME type (case-insensitive, parameters allowed): "probably" when the codecs
// parameter lists only codecs the library decodes (or the type names its one codec, as audio/mpeg), "maybe" for a
// container it reads without codecs, else the empty text.
stringT hf_canPlayType(const stringT& type);
// Whether an attribute value turns a flag on: empty (a bare attribute), the attribute's own name or "true".
bool hf_mediaFlagValue(const stringT& name, const stringT& value);

// A source as written in src: empty, http... and file... texts as they are, any other resolved against the
// element's page (an empty text stays empty: resolved, it would name the page itself).
stringT hf_resolveMediaSrc(const H5Element* element, const stringT& value);

// What the library opens for a resolved source. A web address (http:// or https://) and any other scheme go as they
// are; a local source (a plain path or a file URL) only where the page's external object lets it read files, and
// then as the canonical path that was checked. False, with a log line, for a local source outside those places.
bool hf_mediaOpenTarget(const H5Element* element, const stringT& src, stringT& out);

// The enter-background and enter-foreground hooks of one media element. The engine calls them on the host's thread;
// each posts a task to the element's view thread, which finds the element by its weak id and acts there.
class MediaHooks {
public:
    ~MediaHooks() { remove(); }
    // Replaces earlier hooks of this pair.
    void add(ObjectID element, int windowId, std::function<void(H5Element*)> onBackground,
             std::function<void(H5Element*)> onForeground);
    void remove();
    int backgroundHandle() const { return mBackground; }
    int foregroundHandle() const { return mForeground; }

private:
    int mBackground = -1;
    int mForeground = -1;
};

} // namespace tovri
