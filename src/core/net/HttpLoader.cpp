/*
 * Loads http and https resources through curl for the data stream manager, either with a callback
 * (dispatch) or blocking (loadData). Transfers start on the window's thread, so calls from other
 * threads are posted there as tasks. One LoadItem goes with each transfer: createCURLHandle ties
 * it to the handle, headerCallback and writeCallback fill its stream, and its completion passes
 * the stream on. The completion also frees the item, except in loadOnWindowThread, which frees it
 * itself after its loop.
 */
#include "core/net/HttpLoader.h"

#include "core/helper/UriOrigin.h"

#include "common/private/BxUtil.h"
#include "common/private/ViewMemory.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/net/CurlFuncs.h"
#include "core/net/CurlWrapper.h"
#include "core/net/LibCurlService.h"
#include "core/net/LoadItem.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tovri {
namespace net {

namespace {

// How long a synchronous load on another thread waits between looks at its transfer.
constexpr auto kOtherThreadPoll = std::chrono::milliseconds(100);
// How long a synchronous load on the window's thread lets curl wait for its sockets between ticks.
constexpr int kWindowThreadWaitMs = 5;

bool isHttpKind(const Uri& uri) {
    return uri.getKind() == Uri::kHttp || uri.getKind() == Uri::kHttps;
}

// A null stream is let through, so completions can call this for failed loads too. The life set is
// asked first because the hint may only be set on a stream that still exists.
void setStatusHint(const ObjectPtr<DataStream>& stream, int64_t status) {
    if (stream && ThreadSafeObjectLifeSet::find(stream->getObjectID()))
        stream->setHint(kHintStatusCode, stringT::format("%d", int(status)));
}

// Starts the item's transfer on the service; false (the item stays the caller's) without a handle.
bool startTransfer(LibCurlService* service, const Uri& uri, LoadItem* item) {
    void* handle = service->createCURLHandle(uri, item);
    if (!handle)
        return false;
    service->addCurlHandler(handle);
    return true;
}

// The answer of a synchronous load that another thread waits for.
struct SyncResult {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    ObjectPtr<DataStream> stream;

    // Both fields change under the mutex, so a waiter that sees done also sees the stream.
    // Failures call this with null, which ends the wait just as an answer does.
    void finish(const ObjectPtr<DataStream>& s) {
        std::lock_guard<std::mutex> lock(mutex);
        stream = s;
        done = true;
        cv.notify_all();
    }
};

// Runs action on the service's window thread; false when that window is gone.
bool postToWindow(int windowId, std::function<void()> action, std::function<void()> fallback) {
    auto* task = new ActionTask(std::move(action), std::move(fallback));
    if (H5Window::postTask(windowId, task))
        return true;
    // The window did not take the task, so it still belongs to this function.
    delete task;
    return false;
}

} // namespace

void LibCurlService::registerAsHttpLoader(ObjectPtr<DataStreamMgr> manager) {
    if (manager)
        manager->registerLoader(new LCSLoader(this));
}

// The item is borrowed: curl keeps its address for the write, header and private data, so it must
// live until the transfer is over. On null nothing refers to the item, and the caller can delete
// it at once.
void* LibCurlService::createCURLHandle(const Uri& uri, LoadItem* item) {
    CURL* handle = tovri_curl_easy_init();
    if (!handle)
        return nullptr;
    tovri_curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeCallback);
    tovri_curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(item));
    tovri_curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &headerCallback);
    tovri_curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(item));
    tovri_curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // libcurl copies string options, so the text has to live only through this call.
    tovri_curl_easy_setopt(handle, CURLOPT_URL, uri.getFullText().c_str());
    // Code that holds only the handle can get the item back through CURLINFO_PRIVATE.
    tovri_curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(item));
    tovri_curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    tovri_curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The 30 seconds bound the whole transfer, including the up to 10 seconds for connecting, so a
    // large body on a slow line ends there as well.
    tovri_curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
    tovri_curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    tovri_curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 131072L);
    // A setting above TLS 1.3 sets no minimum here and leaves curl's default in place.
    if (mMinSSLVersion <= kSSLVersionTLS13)
        tovri_curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(mMinSSLVersion));
    if (mHttpVersion != kHttpVersionNone)
        tovri_curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(mHttpVersion));
    tovri_curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    const stringT agent = stringT::format("User-Agent: %s", HtmlMgr::userAgent().c_str());
    item->mHeaders = tovri_curl_slist_append(item->mHeaders, agent.c_str());
    if (KVMap* hints = uri.getHints()) {
        if (ThreadSafeObjectLifeSet::find(hints->getObjectID())) {
            // The hint has to hold a whole header line, name included, because it is added to the
            // request unchanged.
            const stringT validator = hints->get(kHintValidateFlag);
            if (!validator.empty())
                item->mHeaders = tovri_curl_slist_append(item->mHeaders, validator.c_str());
            // A remote page's download ("remote_page_origin", set by the unzip calls): held to the rules of its
            // requests, so no redirect is followed (each hop would need its own check) and another origin hears
            // who asks.
            const stringT pageOrigin = hints->get("remote_page_origin");
            if (!pageOrigin.empty()) {
                tovri_curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
                if (hf_originOf(uri) != pageOrigin)
                    item->mHeaders = tovri_curl_slist_append(item->mHeaders, ("Origin: " + pageOrigin).c_str());
            }
        }
    }
    // curl does not copy this list, it keeps the pointer. The item therefore owns the list for the
    // length of the transfer, and the list is handed over after the last append.
    tovri_curl_easy_setopt(handle, CURLOPT_HTTPHEADER, item->mHeaders);
    // writeCallback looks up the statistics by this same path, so both places must use the same
    // key.
    beginStat(uri.getPath(), stringT());
    return handle;
}

// Ids are kept instead of a pointer, so a loader that outlives its service finds that out through
// the life set. A null service gives id 0, which dispatch and loadData refuse.
LCSLoader::LCSLoader(LibCurlService* service)
    : mServiceId(service ? service->getObjectID() : 0), mWindowId(service ? service->getWindowId() : 0),
      mOwnerThread(service ? service->getOwnerThread() : 0) {}

// Gives null on another thread even while the service lives. Calls from there post a task that
// looks the id up again on the window's thread.
LibCurlService* LCSLoader::ownService() const {
    if (!mServiceId || hf_getCurrentThreadID() != mOwnerThread)
        return nullptr;
    return static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId));
}

namespace {

LoadItem* newLoaderItem(LibCurlService* service, const Uri& uri) {
    auto* item = new LoadItem(service, uri, nullptr);
    // Every received block reports progress. The service is asked for each time because it may be
    // gone by then, while the captured item is the one that stores this function.
    item->mOnData = [item]() {
        if (LibCurlService* s = item->getService())
            s->setProgress();
    };
    return item;
}

// Calls the item's completion from a copy (the completion frees the item).
void failItem(LoadItem* item, const Uri& uri) {
    const LoadItem::Completion completion = item->mCompletion;
    completion(nullptr, uri, 0);
}

} // namespace

// False means that nothing was started and the callback will not run. True means that the load was
// started or posted; a start that fails later, in the posted task, reaches the callback as a null
// stream with code 0.
bool LCSLoader::dispatch(const Uri& uri, LoadCallback callback) {
    if (!isHttpKind(uri) || !mServiceId || !hf_hasCurl())
        return false;
    auto makeItem = [callback](LibCurlService* service, const Uri& request) {
        LoadItem* item = newLoaderItem(service, request);
        item->mCompletion = [item, callback](const ObjectPtr<DataStream>& stream, const Uri& loaded, int code) {
            // The status is set before the callback runs, so the callback can read it from the
            // stream.
            setStatusHint(stream, item->mHttpStatus);
            if (callback)
                callback(stream, loaded, code);
            // Deleting the item also destroys its stored completion, so this has to be the last
            // step.
            delete item;
        };
        return item;
    };
    if (hf_getCurrentThreadID() == mOwnerThread) {
        LibCurlService* service = ownService();
        if (!service)
            return false;
        LoadItem* item = makeItem(service, uri);
        if (!startTransfer(service, uri, item)) {
            delete item;
            return false;
        }
        return true;
    }
    // The multi handle belongs to the window's thread: the transfer starts there.
    const ObjectID serviceId = mServiceId;
    // The task carries copies and the service's id but not this loader, as either may be gone when
    // the task runs.
    return postToWindow(
        mWindowId,
        [serviceId, uri, makeItem, callback]() {
            auto* service = static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(serviceId));
            if (!service) {
                if (callback)
                    callback(nullptr, uri, 0);
                return;
            }
            LoadItem* item = makeItem(service, uri);
            // dispatch has already returned true by now, so the failure can only be told through
            // the callback.
            if (!startTransfer(service, uri, item))
                failItem(item, uri);
        },
        nullptr);
}

// The window's thread has to drive the transfer itself, since sleeping there would hold up the
// thread the transfer runs on. Any other thread can simply sleep until the answer is there.
ObjectPtr<DataStream> LCSLoader::loadData(const Uri& uri) {
    if (!isHttpKind(uri) || !mServiceId || !hf_hasCurl())
        return nullptr;
    if (hf_getCurrentThreadID() == mOwnerThread) {
        LibCurlService* service = ownService();
        return service ? loadOnWindowThread(service, uri) : nullptr;
    }
    return loadFromOtherThread(uri);
}

ObjectPtr<DataStream> LCSLoader::loadOnWindowThread(LibCurlService* service, const Uri& uri) {
    bool done = false;
    ObjectPtr<DataStream> result;
    LoadItem* item = newLoaderItem(service, uri);
    // This completion refers to local variables and leaves the item alone, because the status is
    // still read from it after the loop. The item is deleted at the end of this method.
    item->mCompletion = [&done, &result](const ObjectPtr<DataStream>& stream, const Uri&, int) {
        result = stream;
        done = true;
    };
    if (!startTransfer(service, uri, item)) {
        delete item;
        return nullptr;
    }
    // The loop also ends when the service goes away before the load is done; the result then stays
    // null.
    const WeakPtr<LibCurlService> alive(service);
    float last = bxutil::getTimeFromStart();
    while (!done && alive.isValid()) {
        const float now = bxutil::getTimeFromStart();
        service->tick(now - last);
        last = now;
        if (!done && service->getMultiHandle())
            tovri_curl_multi_wait(service->getMultiHandle(), kWindowThreadWaitMs);
    }
    if (result)
        setStatusHint(result, item->mHttpStatus);
    delete item;
    return result;
}

ObjectPtr<DataStream> LCSLoader::loadFromOtherThread(const Uri& uri) {
    // The state is shared because the waiter may wake and return while finish is still releasing
    // the mutex; the completion's reference keeps the mutex alive until then.
    auto state = std::make_shared<SyncResult>();
    const ObjectID serviceId = mServiceId;
    const bool posted = postToWindow(
        mWindowId,
        [state, serviceId, uri]() {
            auto* service = static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(serviceId));
            if (!service) {
                state->finish(nullptr);
                return;
            }
            LoadItem* item = newLoaderItem(service, uri);
            item->mCompletion = [item, state](const ObjectPtr<DataStream>& stream, const Uri&, int) {
                setStatusHint(stream, item->mHttpStatus);
                state->finish(stream);
                delete item;
            };
            // Without a transfer the completion never runs, so the item is freed and the waiter
            // released here; otherwise the caller would wait forever.
            if (!startTransfer(service, uri, item)) {
                delete item;
                state->finish(nullptr);
            }
        },
        // The window went before the task ran.
        [state]() { state->finish(nullptr); });
    // No task will call finish in this case, so waiting would never end.
    if (!posted)
        return nullptr;
    std::unique_lock<std::mutex> lock(state->mutex);
    // The time limit of each wait only makes the thread look at done again; it does not give up
    // the load. The loop also absorbs spurious wake-ups.
    while (!state->done)
        state->cv.wait_for(lock, kOtherThreadPoll);
    return state->stream;
}

namespace {

// Takes the growth of the body's room from its window's budget while the load runs; false when it has no room.
bool chargeBody(LoadItem* item) {
    const uint64_t room = item->mStream->getCapacity();
    if (room <= item->mCharged)
        return true;
    if (!item->mBudget) {
        LibCurlService* service = item->getService();
        H5WindowRef window = service ? H5Window::get(service->getWindowId()) : H5WindowRef();
        // A load whose service or window is gone has no budget to charge, so it goes on uncounted.
        if (!window)
            return true;
        item->mBudget = window->getMemory();
        // The item holds its own reference, so the budget stays valid for it even if the window
        // goes first.
        item->mBudget->retain();
    }
    if (!item->mBudget->take(room - item->mCharged))
        return false;
    // Raised only after take succeeded, so it equals what this load has really taken from the
    // budget.
    item->mCharged = room;
    return true;
}

} // namespace

// curl goes on only when the returned count equals the bytes it handed over. The hooks run before
// the append, which is why an empty stream marks the first block.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    auto* item = static_cast<LoadItem*>(user);
    const size_t bytes = size * count;
    if (!item)
        return bytes;
    if (item->mStream->getLength() == 0 && item->mOnFirstData)
        item->mOnFirstData();
    if (item->mOnData)
        item->mOnData();
    // A body past the limit ends the transfer (curl reports a write error) rather than losing bytes.
    const uint32_t limit = getMaxBodyBytes();
    // The size is compared before the cast to unsigned: with a 64-bit size_t, 4294967301 bytes
    // would otherwise turn into 5.
    if (bytes > limit || !item->mStream->appendBounded(data, unsigned(bytes), limit)) {
        log::logV(nullptr, LG_Engine, LL_Error, "http body of %s passes the limit of %u bytes: the load ends",
                  item->mUri.getFullText().c_str(), limit);
        return 0;
    }
    // The charge comes after the append because the stream's new capacity is known only then.
    if (!chargeBody(item)) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "http body of %s passes the view's memory budget of %llu bytes: the load ends",
                  item->mUri.getFullText().c_str(), (unsigned long long)ViewMemory::budget());
        return 0;
    }
    if (LibCurlService* service = item->getService()) {
        ResStatMap& stats = service->getStatTable();
        auto it = stats.find(item->mUri.getPath());
        if (it != stats.end()) {
            const unsigned loaded = item->mStream->getLength();
            service->updateStat(item->mUri.getPath(), loaded, nullptr);
        }
    }
    return uint32_t(bytes);
}

// Runs once for each header line, the status line included. When redirects are followed, curl
// delivers the lines of the intermediate answers here too, so their hints land on the same stream.
size_t headerCallback(char* data, size_t size, size_t count, void* user) {
    auto* item = static_cast<LoadItem*>(user);
    const size_t bytes = size * count;
    if (!item)
        return bytes;
    if (item->mHeaderCount == 0 && item->mOnFirstHeader)
        item->mOnFirstHeader();
    ++item->mHeaderCount;
    const stringT line = stringT(data, unsigned(bytes)).trim();
    const bxutil::StringViewList parts = bxutil::splitString(line.view(), stringview(": "));
    // A line that splits into fewer than two parts, such as the empty one that closes the headers,
    // is counted but sets no hint.
    if (parts.size() >= 2)
        item->mStream->setHint(parts[0].str(), parts[1].str());
    return bytes;
}

} // namespace net
} // namespace tovri
