/*
 * Connects media elements to the video library and answers questions about sources and types.
 * Library callbacks carry only a player id, which the two maps turn back into an element. Sources
 * pass through two steps: hf_resolveMediaSrc makes a link complete when it is set, and
 * hf_mediaOpenTarget decides on opening what the library is given. MediaHooks carries the host's
 * background and foreground signals over to the view thread.
 */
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

// Interned with the engine's own names, so that the attribute reaches the elements' doSetAttribute.
const NameString NSPreload("preload");

MediaIdMap<H5ElementAudio> gAudioMap;
// A video is listed only while its player is open: openSource() adds it and closeSource() removes
// it. Callbacks for an id not listed are ignored.
MediaIdMap<H5ElementVideo> gVideoMap;

// Null when the library is not available, so callers test the result before each use.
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

int hf_mediaLogLevel(const stringT& value) {
    if (value == "debug")
        return 3;
    if (value == "info")
        return 4;
    if (value == "warn")
        return 5;
    // Any other text gives 6, the same level an element has with no log-level attribute.
    return 6;
}

namespace {

// Containers the library's demuxers read, and whether the type alone names its one codec.
struct MediaType {
    const char* type;
    // Lets the bare type be answered with "probably", as no codecs parameter is needed to know
    // what is inside.
    bool singleCodec;
};
// Entries must be in lower case, since the asked type is lowered before it is compared.
const MediaType kMediaTypes[] = {
    {"video/mp4", false},
    {"video/webm", false},
    {"video/ogg", false},
    {"video/x-matroska", false},
    {"video/quicktime", false},
    {"video/x-flv", false},
    {"video/flv", false},
    {"video/m3u8", false},
    {"video/mp2t", false},
    {"application/vnd.apple.mpegurl", false},
    {"application/x-mpegurl", false},
    {"audio/mp4", false},
    {"audio/x-m4a", false},
    {"audio/webm", false},
    {"audio/ogg", false},
    {"audio/wav", false},
    {"audio/wave", false},
    {"audio/x-wav", false},
    {"audio/mpeg", true},
    {"audio/mp3", true},
    {"audio/flac", true},
    {"audio/aac", true},
    {"audio/opus", true},
};

// Codec names of the codecs parameter (the part before the first '.') the library decodes.
const char* const kCodecs[] = {"avc1", "avc3", "hvc1",   "hev1",   "vp8",  "vp9",  "vp09", "vp08", "av01",
                               "mp4v", "mp4a", "theora", "vorbis", "opus", "flac", "mp3",  "1",    "alac"};

// Works on the half-open range from..to; a range of only spaces gives an empty string. The casts
// matter because the ctype functions are undefined for negative char values.
stringT lowerTrimmed(const stringT& text, size_t from, size_t to) {
    while (from < to && isspace(static_cast<unsigned char>(text[from])))
        ++from;
    while (to > from && isspace(static_cast<unsigned char>(text[to - 1])))
        --to;
    stringT out;
    for (size_t i = from; i < to; ++i)
        out += char(tolower(static_cast<unsigned char>(text[i])));
    return out;
}

bool knownCodec(const stringT& codec) {
    // "avc1.42e01e" is looked up as "avc1"; a name with no dot is compared whole.
    const stringT name = codec.substr(0, codec.find('.'));
    for (const char* known : kCodecs)
        if (name == known)
            return true;
    return false;
}

} // namespace

// Examples: "video/mp4" gives "maybe", "audio/mpeg" gives "probably", and "video/mp4;
// codecs=avc1.42E01E" gives "probably". An unknown container or one unknown codec gives an empty
// string.
stringT hf_canPlayType(const stringT& text) {
    const size_t semicolon = text.find(';');
    const stringT type = lowerTrimmed(text, 0, semicolon == stringT::npos ? text.size() : semicolon);
    const MediaType* found = nullptr;
    for (const MediaType& t : kMediaTypes)
        if (type == t.type)
            found = &t;
    if (!found)
        return stringT();
    // Parameters: only codecs counts; every codec it lists must be one the library decodes.
    bool codecs = false;
    // at stands on the ';' before a parameter; with no parameters it is npos and the loop is
    // skipped.
    size_t at = semicolon;
    while (at != stringT::npos) {
        const size_t next = text.find(';', at + 1);
        const size_t end = next == stringT::npos ? text.size() : next;
        const size_t equals = text.find('=', at + 1);
        // The test against end keeps an '=' of a later parameter from being taken for this one.
        if (equals != stringT::npos && equals < end && lowerTrimmed(text, at + 1, equals) == "codecs") {
            stringT list = lowerTrimmed(text, equals + 1, end);
            // Quotes are removed only as a pair; the size test keeps a single quote from counting
            // as both ends.
            if (list.size() >= 2 && list[0] == '"' && list[list.size() - 1] == '"')
                list = list.substr(1, list.size() - 2);
            size_t from = 0;
            // The bound includes list.size(), so an empty list or a trailing comma yields one
            // empty codec and is refused. For "avc1," the second round starts at 5, equal to the
            // size.
            while (from <= list.size()) {
                size_t comma = list.find(',', from);
                if (comma == stringT::npos)
                    comma = list.size();
                const stringT codec = lowerTrimmed(list, from, comma);
                if (codec.empty() || !knownCodec(codec))
                    return stringT();
                from = comma + 1;
            }
            codecs = true;
        }
        at = next;
    }
    return stringT(codecs || found->singleCodec ? "probably" : "maybe");
}

bool hf_mediaFlagValue(const stringT& name, const stringT& value) {
    // For "loop", the values "", "loop" and "true" switch it on; "false" and other texts leave it
    // off.
    return value.empty() || value == name || value == "true";
}

void MediaHooks::add(ObjectID element, int windowId, std::function<void(H5Element*)> onBackground,
                     std::function<void(H5Element*)> onForeground) {
    // Drops earlier connections first, so a repeated init() does not leave one signal connected
    // twice.
    remove();
    Container* container = Container::peek();
    if (!container)
        return;
    auto post = [element, windowId](const std::function<void(H5Element*)>& action) {
        // The host's thread: only a task for the view thread, which finds the element by its weak id.
        H5Window::postTask(windowId, new ActionTask([element, action]() {
                               ObjectPtr<H5Element> e(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(element)));
                               // The element may be gone by the time the task runs; the action is
                               // then skipped.
                               if (e)
                                   action(e.get());
                           }));
    };
    mBackground = container->sigOnEnterBackground.add([post, onBackground]() { post(onBackground); });
    mForeground = container->sigOnEnterForeground.add([post, onForeground]() { post(onForeground); });
}

// Can be called repeatedly: an id of -1 means not connected, and both ids return to it even when
// the container no longer exists.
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
    // Without a window there is nothing to resolve against, and the value is kept as given.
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
    // The cut comes before decoding, so an escaped "%3F" stays in the path as a '?' instead of
    // ending it.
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
        // Both digits must lie inside the text; for a path ending in "%4" they become -1 and the
        // URL is refused.
        const int hi = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        // "%20" gives 2 * 16 + 0 = 32, a space. Decoded characters are not examined again, so
        // "%2541" ends as "%41".
        path += char(hi * 16 + lo);
        i += 2;
    }
    return !path.empty() && path[0] == '/';
}

} // namespace

// Fills out with what the library should open. Web addresses and foreign schemes pass unchanged;
// plain paths and file URLs must be accepted by the window's readablePathFor. On false,
// openSource() reports the source as failed at the next update.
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
    // The order matters: fileUrlPath runs only when there is a scheme, and path must hold its
    // decoded result before readablePathFor reads it. A local source without a window is refused
    // as well.
    if ((!scheme.empty() && !fileUrlPath(src, path)) || !external || !external->readablePathFor(path, out)) {
        log::logV(nullptr, LG_Engine, LL_Warning, "media: local source outside the readable paths refused: %s",
                  src.c_str());
        return false;
    }
    return true;
}

} // namespace tovri
