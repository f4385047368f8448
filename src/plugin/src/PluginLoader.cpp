/*
 * Loads are tracked per URL and per view, so one host request can serve several views and
 * callbacks. A request registers its callbacks in the loading map, and the completion removes the
 * whole URL entry. It then either runs a view's callbacks at once, when already on that view's
 * thread, or puts the load on the loaded list and queues a task there to collect it. One mutex
 * guards both the map and the list. A synchronous load uses the same path and polls for its
 * answer.
 */
#include "plugin/src/PluginLoader.h"

#include "bx/mutex.h"
#include "bx/os.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "plugin/src/TwPluginLog.h"

#include <atomic>
#include <map>
#include <memory>

using tovri::LG_Engine;
using tovri::LL_Error;
using tovri::ObjectPtr;
using tovri::stringT;
using tovri::log::logV;

namespace tw_plugin {

// Counts sleeps, not milliseconds: 2000 turns of 15 ms give a wait of at least 30 seconds.
int PluginLoader::sSyncWaitTurns = 2000;

namespace {

// Allocated once and never deleted, like the two containers below, so a host thread answering
// during process exit still finds them alive.
bx::Mutex& loadFileLock() {
    static auto* gMapLoadFileLock = new bx::Mutex();
    return *gMapLoadFileLock;
}

using ViewLoads = std::map<int, ObjectPtr<FileLoading>>;

// Outer key is the full URL, inner key the view. While a URL has an entry, new requests for it
// join instead of asking the host again.
std::map<stringT, ViewLoads>& mapLoadingFiles() {
    static auto* sMapLoadingFile = new std::map<stringT, ViewLoads>();
    return *sMapLoadingFile;
}

std::vector<ObjectPtr<FileLoading>>& fileLoadedTasks() {
    static auto* gListLoadedTask = new std::vector<ObjectPtr<FileLoading>>();
    return *gListLoadedTask;
}

// Delivers the first listed answer of the view (and URL, when given).
void takeLoaded(int windowId, const stringT* url) {
    ObjectPtr<FileLoading> found;
    {
        // The lock covers only the search and removal; the callbacks run after it is released, so
        // they may start further loads.
        bx::MutexScope lock(loadFileLock());
        auto& list = fileLoadedTasks();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)->mWindowId == windowId && (!url || (*it)->mUrl == *url)) {
                found = *it;
                list.erase(it);
                break;
            }
        }
    }
    if (found)
        found->callLoaded();
}

} // namespace

void FileLoading::callLoaded() {
    ObjectPtr<tovri::DataStream> data = mData;
    // Indexing and copying each callback keep the loop valid if a callback appends to the list.
    for (size_t i = 0; i < mCallbacks.size(); ++i) {
        StreamCallback cb = mCallbacks[i];
        cb(data);
    }
}

bool pluginFileLoader(int windowId, const tovri::Uri& uri, StreamCallback callback, bool) {
    IPluginImp* imp = gTwWindowImp.load();
    if (!imp || !imp->loadFile)
        return false;
    const stringT url = uri.getFullText();
    {
        bx::MutexScope lock(loadFileLock());
        auto found = mapLoadingFiles().find(url);
        if (found != mapLoadingFiles().end()) {
            // A view joining a URL that another view started gets a null slot here, filled on the
            // next line.
            ObjectPtr<FileLoading>& mine = found->second[windowId];
            if (!mine)
                mine = new FileLoading(windowId, url);
            mine->mCallbacks.push_back(std::move(callback));
            return true;
        }
        ObjectPtr<FileLoading> loading(new FileLoading(windowId, url));
        loading->mCallbacks.push_back(std::move(callback));
        mapLoadingFiles()[url][windowId] = loading;
    }
    // Called without the lock, since the host may answer from inside this call.
    if (imp->loadFile(windowId, url.c_str(), &funFileLoadAsync))
        return true;
    // Declined: this request goes to the next loader; others that joined meanwhile are answered without data.
    {
        bx::MutexScope lock(loadFileLock());
        auto found = mapLoadingFiles().find(url);
        if (found != mapLoadingFiles().end()) {
            auto mine = found->second.find(windowId);
            // The declined request created the entry, so its callback is the first one. With
            // callbacks A and B, A is dropped because its caller sees false, and B receives null
            // below.
            if (mine != found->second.end() && !mine->second->mCallbacks.empty())
                mine->second->mCallbacks.erase(mine->second->mCallbacks.begin());
        }
    }
    funFileLoadAsync(windowId, url.c_str(), nullptr, 0);
    return false;
}

// The view number is ignored: the answer goes to every view waiting for the URL.
void funFileLoadAsync(int, const char* url, const uint8_t* data, unsigned size) {
    ViewLoads views;
    bool found = false;
    {
        bx::MutexScope lock(loadFileLock());
        auto it = mapLoadingFiles().find(stringT(url ? url : ""));
        if (it != mapLoadingFiles().end()) {
            // Taking the entry out under the lock means that only the first answer for it is
            // delivered; a later one finds nothing and returns.
            views.swap(it->second);
            mapLoadingFiles().erase(it);
            found = true;
        }
    }
    if (!found)
        return;
    ObjectPtr<tovri::DataStream> bytes;
    // Zero bytes count as no data, so an empty file reaches the callbacks as null. Otherwise all
    // views share this one stream.
    if (data && size) {
        bytes = new tovri::DataStream();
        bytes->setData(data, size, false);
    }
    const int current = tovri::hf_getCurrentThreadID();
    for (auto& [wid, loading] : views) {
        loading->mData = bytes;
        if (tovri::ThreadData::getThreadIDByWid(wid) == current) {
            loading->callLoaded();
        } else {
            // Listed before the task is queued, so the task can't run ahead of its answer.
            addLoadedTask(loading);
            const int target = wid;
            tovri::WindowTaskQueue::addTask(target, [target] { checkLoadedTask(target); });
        }
    }
}

void checkLoadedTask(int windowId) {
    takeLoaded(windowId, nullptr);
}

void checkLoadedTask(int windowId, const stringT& url) {
    takeLoaded(windowId, &url);
}

void addLoadedTask(const ObjectPtr<FileLoading>& loading) {
    bx::MutexScope lock(loadFileLock());
    fileLoadedTasks().push_back(loading);
}

void stopAllFileLoad(int windowId) {
    const int owner = tovri::ThreadData::getThreadIDByWid(windowId);
    if (owner != tovri::hf_getCurrentThreadID()) {
        logV(nullptr, LG_Engine, LL_Error, "stopAllFileLoad win id:%d not in window main thread id:%d", windowId, owner);
        return;
    }
    // The URL entries stay in the map, even without views, until the host completes. The removed
    // loads have no data yet, so their callbacks get null.
    std::vector<ObjectPtr<FileLoading>> taken;
    {
        bx::MutexScope lock(loadFileLock());
        for (auto& [url, views] : mapLoadingFiles()) {
            auto it = views.find(windowId);
            if (it != views.end()) {
                taken.push_back(it->second);
                views.erase(it);
            }
        }
    }
    for (auto& loading : taken)
        loading->callLoaded();
}

bool PluginLoader::dispatch(const tovri::Uri& uri, LoadCallback callback) {
    // Callbacks may run after this loader is gone; the weak pointer then drops the answer. The URI
    // is copied because the reference may not last that long.
    tovri::WeakPtr<PluginLoader> self(this);
    tovri::Uri copy = uri;
    return pluginFileLoader(
        mWindowId, uri,
        [self, callback, copy](const ObjectPtr<tovri::DataStream>& stream) {
            if (self.get())
                callback(stream, copy, 0);
        },
        false);
}

namespace {
// The result slot of one synchronous load; a late answer finds it gone.
struct SyncSlot {
    ObjectPtr<tovri::DataStream> result;
    std::atomic<bool> done{false};
};
} // namespace

ObjectPtr<tovri::DataStream> PluginLoader::loadData(const tovri::Uri& uri) {
    // Only this call owns the slot, so a callback running after the return can't write to a dead
    // stack frame.
    auto slot = std::make_shared<SyncSlot>();
    std::weak_ptr<SyncSlot> weakSlot(slot);
    tovri::WeakPtr<PluginLoader> self(this);
    if (!pluginFileLoader(
            mWindowId, uri,
            [weakSlot, self](const ObjectPtr<tovri::DataStream>& stream) {
                std::shared_ptr<SyncSlot> s = weakSlot.lock();
                if (s && self.get()) {
                    // Stored before done is set, so a waiter that sees done also sees the result.
                    s->result = stream;
                    s->done.store(true);
                }
            },
            false))
        return nullptr;
    const stringT url = uri.getFullText();
    const bool onViewThread = tovri::ThreadData::getThreadIDByWid(mWindowId) == tovri::hf_getCurrentThreadID();
    for (int turn = 0; turn < sSyncWaitTurns && !slot->done.load(); ++turn) {
        if (!tovri::HtmlMgr::isStartup())
            break;
        bx::sleep(15);
        // This thread is blocked in the loop and can't run its queued tasks, so it collects the
        // answer itself. The URL filter leaves other answers for their own tasks.
        if (onViewThread && tovri::H5Window::get(mWindowId))
            checkLoadedTask(mWindowId, url);
    }
    // On timeout or shutdown the load is closed with null, which also releases everyone else
    // waiting for this URL.
    if (!slot->done.load())
        funFileLoadAsync(mWindowId, url.c_str(), nullptr, 0);
    return slot->result;
}

} // namespace tw_plugin
