/*
 * Loads resources for one window id through a list of loaders, with process-wide hooks around
 * them. loadData walks the list on the calling thread; loadDataAsync offers the request to each
 * loader's dispatch and, when none takes it, runs loadData on an AsynQueue worker.
 * loadDataAsyncRetry wraps loadDataAsync and starts it again from the completion. Completions that
 * need the manager reach it through MgrRef.
 */
#include "core/helper/DataStreamMgr.h"

#include "core/helper/AssetLoader.h"
#include "core/helper/AsynQueue.h"
#include "core/helper/LocalFileLoader.h"
#include "core/helper/TaskQueue.h"
#include "core/html/window/H5Window.h"

#include <utility>

namespace tovri {

DataStreamMgr::LoadHook& DataStreamMgr::sigOnPreLoad = *new DataStreamMgr::LoadHook;
DataStreamMgr::LoadHook& DataStreamMgr::sigOnPostLoad = *new DataStreamMgr::LoadHook;
DataStreamMgr::LoadHook& DataStreamMgr::sigOnPreLoadInEtagMode = *new DataStreamMgr::LoadHook;

namespace {

constexpr int kAbortedCode = 42;

// What a completion keeps of its manager: a strong reference, or (for a manager that no ObjectPtr holds, such
// as one on the stack) only its weak id, since a strong reference would delete it.
class MgrRef {
public:
    explicit MgrRef(DataStreamMgr* mgr) : mWid(mgr->getWid()) {
        if (mgr->refCount() > 0) {
            mStrong = mgr;
        } else {
            mWeak = mgr;
        }
    }
    // Can be null when just the weak id was kept, so users test the result; the window id was
    // copied and stays usable.
    DataStreamMgr* get() const { return mStrong ? mStrong.get() : mWeak.get(); }
    int wid() const { return mWid; }

private:
    ObjectPtr<DataStreamMgr> mStrong;
    WeakPtr<DataStreamMgr> mWeak;
    int mWid;
};

// A window of this id still exists (the global context always does).
bool windowAlive(int wid) {
    return wid == -1 || H5Window::get(wid) != nullptr;
}

} // namespace

DataStreamMgr::DataStreamMgr(int wid) : mWid(wid) {
    registerLoader(new LocalFileLoader());
    registerLoader(new AssetLoader());
}

void DataStreamMgr::registerLoader(DataLoader* loader) {
    if (!loader) {
        return;
    }
    // After the constructor the order is AssetLoader, LocalFileLoader; a loader registered next
    // goes before both.
    mLoaders.insert(mLoaders.begin(), ObjectPtr<DataLoader>(loader));
}

ObjectPtr<DataLoader> DataStreamMgr::findLoader(unsigned serial) const {
    for (const auto& loader : mLoaders) {
        if (loader->getLowID() == serial) {
            return loader;
        }
    }
    return nullptr;
}

ObjectPtr<DataStream> DataStreamMgr::loadData(const Uri& uri) {
    ObjectPtr<DataStream> slot;
    sigOnPreLoad(mWid, uri, slot);
    // A pre-load hit returns here, so the post-load hooks do not see it.
    if (slot) {
        return slot;
    }
    for (const auto& loader : mLoaders) {
        ObjectPtr<DataStream> stream = loader->loadData(uri);
        if (stream) {
            slot = stream;
            break;
        }
    }
    // Runs with an empty slot too, so a hook can still supply a stream when no loader had one.
    sigOnPostLoad(mWid, uri, slot);
    return slot;
}

void DataStreamMgr::loadDataAsync(const Uri& uri, LoadCallback callback) {
    const int wid = mWid;
    if (!windowAlive(wid)) {
        if (callback) {
            // Null comes with code 0 here, so a receiver must test the stream and not the code
            // alone.
            callback(nullptr, uri, 0);
        }
        return;
    }

    ObjectPtr<DataStream> slot;
    sigOnPreLoad(wid, uri, slot);
    if (slot) {
        // A pre-load hit completes at the window's next queue drain, never inside this call.
        WindowTaskQueue::addTask(wid, [callback, slot, uri, wid]() {
            if (callback && windowAlive(wid)) {
                callback(slot, uri, 0);
            }
        });
        return;
    }

    const MgrRef self(this);
    LoadCallback wrapped = [self, callback](const ObjectPtr<DataStream>& stream, const Uri& request, int code) {
        // A local copy, because hooks may replace the stream. They run even when the window has
        // gone; just the callback is held back then.
        ObjectPtr<DataStream> result = stream;
        sigOnPostLoad(self.wid(), request, result);
        if (callback && windowAlive(self.wid())) {
            callback(result, request, code);
        }
    };
    // Iterating over a copy keeps the loop valid, and the loaders alive, if a dispatch changes
    // mLoaders.
    const LoaderList loaders = mLoaders;
    for (const auto& loader : loaders) {
        if (loader->dispatch(uri, wrapped)) {
            return;
        }
    }

    // No loader serves it by itself: the whole synchronous chain runs on a worker.
    AsynQueue::addTask(
        wid,
        [self, uri]() -> ObjectPtr<DataStream> {
            // loadData runs both hook lists itself, so the pre-load hooks are asked a second time,
            // now on the worker. For the same reason the completion uses the plain callback:
            // wrapped would run the post-load hooks twice.
            DataStreamMgr* mgr = self.get();
            return mgr ? mgr->loadData(uri) : ObjectPtr<DataStream>();
        },
        [callback, uri](const ObjectPtr<DataStream>& stream) {
            if (callback) {
                callback(stream, uri, 0);
            }
        },
        uri.getFullText().c_str());
}

void DataStreamMgr::loadDataAsyncRetry(const Uri& uri, int retries, LoadCallback callback) {
    if (!callback) {
        callback = [](const ObjectPtr<DataStream>&, const Uri&, int) {};
    }
    const MgrRef self(this);
    loadDataAsync(uri, [self, retries, callback](const ObjectPtr<DataStream>& stream, const Uri& request, int code) {
        // Success needs both a stream and code 0, so a missing resource (null, 0) is retried as
        // well. With retries 3 the attempts carry 3, 2, 1 and 0, four loads at most; the last
        // outcome is passed on as it came. An aborted transfer or a vanished manager ends the
        // chain early.
        if (stream && code == 0) {
            callback(stream, request, 0);
            return;
        }
        DataStreamMgr* mgr = self.get();
        if (retries < 1 || code == kAbortedCode || !mgr) {
            callback(stream, request, code);
            return;
        }
        mgr->loadDataAsyncRetry(request, retries - 1, callback);
    });
}

void DataStreamMgr::clear() {
    // Affects the loads of every window, as the lists are shared by all managers.
    sigOnPreLoad.clear();
    sigOnPostLoad.clear();
    sigOnPreLoadInEtagMode.clear();
}

} // namespace tovri
