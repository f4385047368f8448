#include "core/html/media/MediaLibrary.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/helper/Container.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/html/dom/H5Document.h"
#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/ScriptExternal.h"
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

namespace {

bool hasPrefixNoCase(const stringT& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The scheme of a URL as the library reads one (a letter, then letters, digits, '+', '-' or '.', then ':'), or
// empty for a plain path.
stringT schemeOf(const stringT& text) {
    const size_t colon = text.find(':');
    if (colon == stringT::npos || colon == 0 || !isalpha(static_cast<unsigned char>(text[0])))
        return stringT();
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return stringT();
    }
    return text.substr(0, colon);
}

// The path a file URL names, read as the library reads it: an empty or "localhost" host, no query or fragment,
// %XX escapes decoded. False for another host, a broken escape, an escaped NUL or a path that is not absolute.
bool fileUrlPath(const stringT& url, stringT& path) {
    stringT rest = url.substr(5); // after "file:"
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        const size_t slash = rest.find('/', 2);
        const stringT host = rest.substr(2, slash == stringT::npos ? stringT::npos : slash - 2);
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0)
            return false;
        rest = slash == stringT::npos ? stringT() : rest.substr(slash);
    }
    for (size_t i = 0; i < rest.size(); ++i)
        if (rest[i] == '?' || rest[i] == '#') {
            rest = rest.substr(0, i);
            break;
        }
    path = stringT();
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int hi = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        path += char(hi * 16 + lo);
        i += 2;
    }
    return !path.empty() && path[0] == '/';
}

} // namespace

bool hf_mediaOpenTarget(const H5Element* element, const stringT& src, stringT& out) {
    if (hasPrefixNoCase(src, "http://") || hasPrefixNoCase(src, "https://")) {
        out = src;
        return true;
    }
    const stringT scheme = schemeOf(src);
    if (!scheme.empty() && strcasecmp(scheme.c_str(), "file") != 0) {
        // The library refuses it by itself.
        out = src;
        return true;
    }
    stringT path = src;
    ObjectPtr<H5Document> doc = element ? element->getDocument() : ObjectPtr<H5Document>();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    ScriptExternal* external = window ? window->getExternal() : nullptr;
    if ((!scheme.empty() && !fileUrlPath(src, path)) || !external || !external->readablePathFor(path, out)) {
        log::logV(nullptr, LG_Engine, LL_Warning, "media: local source outside the readable paths refused: %s",
                  src.c_str());
        return false;
    }
    return true;
}

} // namespace tovri
