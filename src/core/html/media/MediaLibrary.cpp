#include "core/html/media/MediaLibrary.h"

#include <cstring>

#include "core/helper/Container.h"
#include "core/helper/TaskQueue.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwFrameworkLoader.h"

namespace tovri {

MediaIdMap<H5ElementAudio> gAudioMap;
MediaIdMap<H5ElementVideo> gVideoMap;

const char* const kAudioFormat[3] = {"audio/mpeg", "audio/ogg", "audio/wav"};
const char* const kVideoFormat[4] = {"video/mp4", "video/flv", "video/m3u8", "audio/mp3"};

const TovVideoFunctions* hf_videoLibrary() {
    return static_cast<const TovVideoFunctions*>(loadlib::TwVideoLoader::getVideoLibInfo());
}

void updateVideoImage(int width, int height, unsigned char* pixels, int id) {
    if (H5ElementVideo* video = gVideoMap.find(id))
        video->updateImageData(width, height, pixels);
}

void messageCallback(int code, int, int, const char*, int id) {
    if (H5ElementVideo* video = gVideoMap.find(id))
        video->dealVideoMessage(code);
}

void audioMessageCallback(int code, int, int, const char*, int id) {
    if (H5ElementAudio* audio = gAudioMap.find(id))
        audio->dealAudioMessage(code);
}

const char* hf_mediaEventType(int code) {
    switch (code) {
    case kTovVideoError:
        return "error";
    case kTovVideoPlaying:
        return "playing";
    case kTovVideoEnded:
        return "ended";
    case kTovVideoSeeked:
        return "seeked";
    default:
        return nullptr;
    }
}

int hf_mediaLogLevel(const stringT& value) {
    if (value == "debug")
        return 3;
    if (value == "info")
        return 4;
    if (value == "warn")
        return 5;
    return 6;
}

stringT hf_canPlayType(const stringT& type, const char* const* formats, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (type.size() == std::strlen(formats[i]) && std::memcmp(type.c_str(), formats[i], type.size()) == 0)
            return stringT("probably");
    return stringT();
}

bool hf_mediaFlagValue(const stringT& name, const stringT& value) {
    return value == name || value == "true";
}

void MediaHooks::add(ObjectID element, int windowId, std::function<void(H5Element*)> onBackground,
                     std::function<void(H5Element*)> onForeground) {
    remove();
    Container* container = Container::peek();
    if (!container)
        return;
    auto post = [element, windowId](const std::function<void(H5Element*)>& action) {
        // The host's thread: only a task for the view thread, which finds the element by its weak id.
        H5Window::postTask(windowId, new ActionTask([element, action]() {
                               ObjectPtr<H5Element> e(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(element)));
                               if (e)
                                   action(e.get());
                           }));
    };
    mBackground = container->sigOnEnterBackground.add([post, onBackground]() { post(onBackground); });
    mForeground = container->sigOnEnterForeground.add([post, onForeground]() { post(onForeground); });
}

void MediaHooks::remove() {
    if (Container* container = Container::peek()) {
        if (mBackground >= 0)
            container->sigOnEnterBackground.remove(mBackground);
        if (mForeground >= 0)
            container->sigOnEnterForeground.remove(mForeground);
    }
    mBackground = -1;
    mForeground = -1;
}

stringT hf_resolveMediaSrc(const H5Element* element, const stringT& value) {
    if (value.empty() || value.startsWith("http") || value.startsWith("file"))
        return value;
    ObjectPtr<H5Document> doc = element ? element->getDocument() : ObjectPtr<H5Document>();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    return window ? window->resolveLink(value.c_str()) : value;
}

} // namespace tovri
