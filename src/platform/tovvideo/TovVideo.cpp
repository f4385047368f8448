// The library's table and its process-wide state: the callbacks of each kind, the playbacks by id, the settings.
// The entry points may be called from any thread; callbacks run only inside update, on its caller's thread, with no
// lock held (a callback may stop its own playback or release the library). Stop and release never wait for a
// decoding thread: each ends on its own once told to.

#include "TovVideo.h"

#include "Player.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace tovvideo {

namespace {

struct State {
    std::mutex mutex;
    int initCount = 0;
    Callbacks callbacks[3]; // by kind: 1 video, 2 audio
    std::map<int, std::shared_ptr<Player>> players;
    std::map<int, bool> audioOnly;
    int nextId = 1;
    Settings settings;
    bool outputChosen = false;
};

State& state() {
    static State* s = new State(); // never destroyed: entry points may run during the process's exit
    return *s;
}

std::shared_ptr<Player> find(int id) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.players.find(id);
    return it == s.players.end() ? nullptr : it->second;
}

void init(TovVideoFrameFn frame, TovVideoMessageFn message, int kind) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.outputChosen) {
        s.outputChosen = true;
        if (const char* env = getenv("TOVVIDEO_AUDIO"))
            s.settings.audioOutput = env;
    }
    ++s.initCount;
    if (kind == kTovVideoKindVideo || kind == kTovVideoKindAudio)
        s.callbacks[kind] = Callbacks{frame, message};
}

void setLogLevel(int level) {
    switch (level) {
    case 3:
        av_log_set_level(AV_LOG_DEBUG);
        break;
    case 4:
        av_log_set_level(AV_LOG_INFO);
        break;
    case 5:
        av_log_set_level(AV_LOG_WARNING);
        break;
    default:
        av_log_set_level(AV_LOG_ERROR);
        break;
    }
}

int open(const char* url, int loop, int audio) {
    if (url == nullptr)
        return -1;
    State& s = state();
    Settings settings;
    int id;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.initCount == 0)
            return -1;
        settings = s.settings;
        // Ids count up and skip those in use when they wrap.
        do {
            id = s.nextId;
            s.nextId = s.nextId == INT_MAX ? 1 : s.nextId + 1;
        } while (s.players.count(id) != 0);
    }
    auto player = std::make_shared<Player>(id, audio != 0, loop != 0, settings);
    if (!player->start(url))
        return -1;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.players[id] = player;
    s.audioOnly[id] = audio != 0;
    return id;
}

void update(int id) {
    State& s = state();
    std::shared_ptr<Player> player;
    Callbacks callbacks;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.players.find(id);
        if (it == s.players.end())
            return;
        player = it->second;
        callbacks = s.callbacks[s.audioOnly[id] ? kTovVideoKindAudio : kTovVideoKindVideo];
    }
    player->update(callbacks);
}

void pause(int id) {
    if (auto player = find(id))
        player->pause();
}

void resume(int id) {
    if (auto player = find(id))
        player->resume();
}

void seek(int timeMs, int id) {
    if (auto player = find(id))
        player->seek(timeMs);
}

void stop(int id) {
    State& s = state();
    std::shared_ptr<Player> player;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.players.find(id);
        if (it == s.players.end())
            return;
        player = std::move(it->second);
        s.players.erase(it);
        s.audioOnly.erase(id);
    }
    player->abort();
}

int duration(int id) {
    auto player = find(id);
    return player ? player->durationMs() : 0;
}

int currentTime(int id) {
    auto player = find(id);
    return player ? player->currentMs() : 0;
}

void release() {
    State& s = state();
    std::map<int, std::shared_ptr<Player>> players;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.initCount == 0 || --s.initCount > 0)
            return;
        players.swap(s.players);
        s.audioOnly.clear();
        s.callbacks[kTovVideoKindVideo] = Callbacks();
        s.callbacks[kTovVideoKindAudio] = Callbacks();
    }
    for (auto& entry : players)
        entry.second->abort();
}

void setRate(double rate, int id) {
    if (auto player = find(id))
        player->setRate(rate);
}

void setVolume(int volume, int id) {
    if (auto player = find(id))
        player->setVolume(volume);
}

const TovVideoFunctions kTable = {
    init, nullptr, setLogLevel, nullptr,     open,    update,  pause,   resume,
    seek, stop,    duration,    currentTime, nullptr, release, setRate, setVolume,
};

static_assert(sizeof(TovVideoFunctions) == 16 * 8, "sixteen 8-byte slots");

} // namespace

} // namespace tovvideo

extern "C" {

TOVVIDEO_API void* TovVideo_fw_class_getTwLibInfor(void) {
    return const_cast<TovVideoFunctions*>(&tovvideo::kTable);
}

// The class-runtime layer takes this symbol as the sign that the class exists.
TOVVIDEO_API int TovVideo_fw_class_class = 1;

TOVVIDEO_API void tovvideo_set_audio_output(const char* output) {
    tovvideo::State& s = tovvideo::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outputChosen = true;
    s.settings.audioOutput = output != nullptr ? output : "null";
}

TOVVIDEO_API void tovvideo_set_clock(TovVideoClockFn clock, void* user) {
    tovvideo::State& s = tovvideo::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings.clock = clock;
    s.settings.clockUser = clock != nullptr ? user : nullptr;
}

TOVVIDEO_API int tovvideo_playback_count(void) {
    return tovvideo::Player::liveCount();
}

TOVVIDEO_API void tovvideo_set_synchronous(int on) {
    tovvideo::State& s = tovvideo::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings.synchronous = on != 0;
}

} // extern "C"
