#pragma once
// The loader chain of a window (or of the global context, window id -1): synchronous and asynchronous loads,
// retries, and the process-wide load hooks of the resource cache.

#include "common/private/Memory.h"
#include "common/private/MultiFunction.h"
#include "core/helper/DataStream.h"
#include "core/helper/Uri.h"

#include <vector>

namespace tovri {

class DataStreamMgr : public ReferrenceObject {
public:
    using LoadHook = util::multifunction_threadsafe<void(int wid, const Uri& uri, ObjectPtr<DataStream>& stream)>;
    using LoaderList = std::vector<ObjectPtr<DataLoader>, TwAllocator<ObjectPtr<DataLoader>>>;

    // Hooks may fill or replace the stream slot; they may run on worker threads. Never destroyed: a worker may
    // still call them while the process exits.
    static LoadHook& sigOnPreLoad;
    static LoadHook& sigOnPostLoad;
    static LoadHook& sigOnPreLoadInEtagMode; // takes hooks, never called

    // Registers the local-file loader, then the bundle loader (asked first).
    explicit DataStreamMgr(int wid);

    // The newest loader is asked first. Register on the window thread before the first load.
    void registerLoader(DataLoader* loader);
    LoaderList getLoaders() const { return mLoaders; }
    // The loader whose weak id has this serial (low 32 bits), or null.
    ObjectPtr<DataLoader> findLoader(unsigned serial) const;

    // The synchronous chain: pre-load hooks (a hit ends it), the loaders in order, post-load hooks. Any thread.
    ObjectPtr<DataStream> loadData(const Uri& uri);
    // Calls back exactly once on the window's thread (at once, with null and 0, when the window is gone).
    void loadDataAsync(const Uri& uri, LoadCallback callback);
    // loadDataAsync with up to 3 retries.
    void loadDataAsyncRetry(const Uri& uri, LoadCallback callback) { loadDataAsyncRetry(uri, 3, callback); }
    void loadDataAsyncRetry(const Uri& uri, int retries, LoadCallback callback);

    // Removes every hook of the three lists.
    static void clear();

    int getWid() const { return mWid; }

private:
    LoaderList mLoaders;
    int mWid;
};

} // namespace tovri
