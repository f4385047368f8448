// Message routing from the host (or a page) to a page window, with the reply.
#include "bx/mutex.h"
#include "bx/os.h"
#include "common/private/BxUtil.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/events/AsyncMessage.h"
#include "core/html/window/H5Window.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace tovri {

namespace {

// Which thread waits for a reply from which: a thread blocked in sendMessage cannot answer, so a thread never
// waits on one that waits on it.
bx::Mutex& waitLock() {
    static bx::Mutex* lock = new bx::Mutex();
    return *lock;
}
std::unordered_map<int, int>& waitsOn() {
    static auto* map = new std::unordered_map<int, int>();
    return *map;
}

// Records that self waits on owner; false (nothing recorded) when owner, or a thread it waits on, waits on self.
bool beginWait(int self, int owner) {
    bx::MutexScope scope(waitLock());
    auto& map = waitsOn();
    int t = owner;
    for (size_t steps = 0; steps <= map.size(); ++steps) {
        if (t == self)
            return false;
        auto it = map.find(t);
        if (it == map.end())
            break;
        t = it->second;
    }
    map[self] = owner;
    return true;
}

void endWait(int self) {
    bx::MutexScope scope(waitLock());
    waitsOn().erase(self);
}

// Waits are measured on the real clock: a host's test clock may stand still.
double realMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

stringT HtmlMgr::sendMessage(int windowId, const stringT& text, int timeoutMs, int maxWaitMs,
                             const stringT* pageOrigin) {
    if (maxWaitMs >= 0 && timeoutMs > maxWaitMs)
        timeoutMs = maxWaitMs;
    H5WindowRef window = H5Window::get(windowId);
    if (!window) {
        if (timeoutMs == 0)
            return {};
        for (;;) {
            window = H5Window::get(windowId);
            if (window || timeoutMs <= 0)
                break;
            const double t0 = realMs();
            bx::sleep(1);
            timeoutMs -= std::max(1, int(realMs() - t0));
        }
        if (!window)
            return {};
    }
    // Without a limit of its own the call waits as long as the bound lets it.
    if (maxWaitMs >= 0 && timeoutMs < 0)
        timeoutMs = maxWaitMs;
    ObjectPtr<AsyncMessage> message(new AsyncMessage());
    if (pageOrigin) {
        message->mOrigin = *pageOrigin;
        message->mFromPage = true;
    }
    const int wid = window->getId();
    const int owner = ThreadData::getThreadIDByWid(wid);
    if (owner == hf_getCurrentThreadID()) {
        window->postScriptMessage(text.c_str(), wid, message);
        const double t0 = realMs();
        std::vector<int> others = ThreadData::getWindowInThread(0);
        others.erase(std::remove(others.begin(), others.end(), wid), others.end());
        window = nullptr; // the pump ticks by id: a window destroyed by its own page is not kept
        while (!message->mAnswered.load()) {
            bx::sleep(1);
            if (realMs() - t0 >= double(timeoutMs))
                break;
            if (H5WindowRef self = H5Window::get(wid))
                self->tick(0.0f);
            for (int other : others)
                if (H5WindowRef w = H5Window::get(other))
                    w->tick(0.0f);
        }
    } else {
        const stringT copy = text;
        ObjectPtr<AsyncMessage> shared = message;
        window->getTaskQueue().addTask([wid, shared, copy] {
            if (H5WindowRef w = H5Window::get(wid)) {
                w->postScriptMessage(copy.c_str(), wid, shared);
            } else {
                log::logV(nullptr, LG_Engine, LL_Error, "HtmlMgr::sendMessage error wid:%d not found", wid);
                shared->mSemaphore.post();
            }
        });
        window = nullptr;
        const int self = hf_getCurrentThreadID();
        if (timeoutMs != 0 && !beginWait(self, owner)) {
            log::logV(nullptr, LG_Engine, LL_Warning,
                      "HtmlMgr::sendMessage wid:%d its thread waits on this one: posted without waiting", wid);
            return {};
        }
        // The page posts once it has copied the reply and sets the answered flag only after the post: a wake is
        // the answer (empty when the window had gone).
        if (timeoutMs != 0) {
            const bool woken = message->mSemaphore.wait(timeoutMs < 0 ? -1 : timeoutMs);
            endWait(self);
            if (woken)
                return message->mReply;
            log::logV(nullptr, LG_Engine, LL_Warning, "HtmlMgr::sendMessage wid:%d no reply within %d ms", wid,
                      timeoutMs);
        }
    }
    if (!message->mAnswered.load())
        return {};
    return message->mReply;
}

} // namespace tovri
