#pragma once
// The media library as the element tests choose it: a recording stand-in whose calls the tests read and whose
// callbacks they drive, none at all, or the real library.

#include "core/loadlib/TwFrameworkLoader.h"
#include "objc/ClassRuntime.h"
#include "tovvideo/TovVideo.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mediatest {

// A media library that records every call ("open:URL:LOOP:AUDIO", "pause:ID", ...) and delivers what a test queued
// for an id from inside update, as the real one does.
struct FakeLibrary {
    std::vector<std::string> calls;
    int nextId = 7;
    bool refuseOpen = false;
    int duration = 0;
    int current = 0;
    TovVideoFrameFn frame[3] = {};
    TovVideoMessageFn message[3] = {};
    std::map<int, int> kinds; // id -> kind of the playback
    std::map<int, std::vector<std::function<void()>>> pending;

    // Queues a message (or a frame) that the id's next update delivers.
    void queueMessage(int id, int code) {
        pending[id].push_back([this, id, code] {
            if (TovVideoMessageFn fn = message[kinds[id]])
                fn(code, 0, 0, nullptr, id);
        });
    }
    void queueFrame(int id, int width, int height, std::vector<unsigned char> pixels) {
        pending[id].push_back([this, id, width, height, pixels]() mutable {
            if (TovVideoFrameFn fn = frame[kinds[id]])
                fn(width, height, pixels.data(), id);
        });
    }
    // The recorded calls that start with prefix.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    static FakeLibrary*& current_() {
        static FakeLibrary* sCurrent = nullptr;
        return sCurrent;
    }
    static const TovVideoFunctions* table() {
        static const TovVideoFunctions t = {
            [](TovVideoFrameFn f, TovVideoMessageFn m, int kind) {
                FakeLibrary* l = current_();
                l->calls.push_back("init:" + std::to_string(kind));
                if (kind == 1 || kind == 2) {
                    l->frame[kind] = f;
                    l->message[kind] = m;
                }
            },
            nullptr,
            [](int level) { current_()->calls.push_back("setLogLevel:" + std::to_string(level)); },
            nullptr,
            [](const char* url, int loop, int audio) {
                FakeLibrary* l = current_();
                l->calls.push_back(std::string("open:") + url + ":" + std::to_string(loop) + ":" +
                                   std::to_string(audio));
                if (l->refuseOpen)
                    return -1;
                const int id = l->nextId++;
                l->kinds[id] = audio ? 2 : 1;
                return id;
            },
            [](int id) {
                FakeLibrary* l = current_();
                l->calls.push_back("update:" + std::to_string(id));
                std::vector<std::function<void()>> due;
                due.swap(l->pending[id]);
                for (auto& fn : due)
                    fn();
            },
            [](int id) { current_()->calls.push_back("pause:" + std::to_string(id)); },
            [](int id) { current_()->calls.push_back("resume:" + std::to_string(id)); },
            [](int t, int id) { current_()->calls.push_back("seek:" + std::to_string(t) + ":" + std::to_string(id)); },
            [](int id) { current_()->calls.push_back("stop:" + std::to_string(id)); },
            [](int id) {
                current_()->calls.push_back("duration:" + std::to_string(id));
                return current_()->duration;
            },
            [](int id) {
                current_()->calls.push_back("currentTime:" + std::to_string(id));
                return current_()->current;
            },
            nullptr,
            [] { current_()->calls.push_back("release"); },
            [](double rate, int id) {
                char text[64];
                snprintf(text, sizeof text, "setRate:%g:%d", rate, id);
                current_()->calls.push_back(text);
            },
            [](int v, int id) {
                current_()->calls.push_back("setVolume:" + std::to_string(v) + ":" + std::to_string(id));
            },
        };
        return &t;
    }
};

inline void* fakeTable() {
    return const_cast<TovVideoFunctions*>(FakeLibrary::table());
}
inline void* noTable() {
    return nullptr;
}

// The framework's class method as the engine will find it next.
// The next look-up asks the class runtime again.
inline void forgetLibrary() {
    tovri::loadlib::TwVideoLoader::mInited = false;
    tovri::loadlib::TwVideoLoader::mVideoFunc = nullptr;
}

inline void useFakeLibrary(FakeLibrary& library) {
    FakeLibrary::current_() = &library;
    objc::registerClassMethod("TovVideo_fw_class", "getTwLibInfor", reinterpret_cast<void*>(&fakeTable));
    forgetLibrary();
}
inline void useNoLibrary() {
    objc::registerClassMethod("TovVideo_fw_class", "getTwLibInfor", reinterpret_cast<void*>(&noTable));
    forgetLibrary();
}
// The library linked into the test program, found by its exported class method.
inline void useRealLibrary() {
    objc::unregisterClassMethod("TovVideo_fw_class", "getTwLibInfor");
    forgetLibrary();
}

} // namespace mediatest
