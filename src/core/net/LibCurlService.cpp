/*
 * Runs a window's network transfers on one curl multi handle and keeps statistics about them. Easy
 * handles are added to the multi handle, and each tick drives them and passes the finished ones to
 * their load item's completion, which is found through the handle's private pointer. Completions
 * run in the middle of these loops and may start transfers, clear the page or end the service, so
 * the code takes handles off its lists first and checks that it still exists afterwards. Clearing
 * gives running transfers a short time to finish, ends the rest with a cleared code and drops the
 * multi handle; the next use makes a new one.
 */
#include "core/net/LibCurlService.h"

#include "bx/os.h"
#include "common/private/BxUtil.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/net/CurlFuncs.h"
#include "core/net/IXMLHttpRequest.h"
#include "core/net/LibCurlXMLHttpRequest.h"
#include "core/net/LibWebSocket.h"
#include "core/net/LoadItem.h"
#include "core/net/TcpSocket.h"

#include <algorithm>
#include <cstdio>

namespace tovri {
namespace net {

namespace {

CURL* asEasy(void* handle) {
    return static_cast<CURL*>(handle);
}

// Clears up to this many ticks when transfers still run, with a short sleep between.
constexpr int kClearTicks = 10;
// With 10 ticks this adds up to at most 100 ms of sleep per clear, besides the time the ticks
// take.
constexpr uint32_t kClearSleepMs = 10;

// Decides whether a finished transfer hands its data on. A 404 or a 204 still completes with curl
// result 0, but its completion gets a null stream.
bool deliversStream(int64_t status) {
    return status == 200 || status == 304 || (status >= 300 && status <= 399);
}

} // namespace

LibCurlService::LibCurlService(int windowId) : mWindowId(windowId), mOwnerThread(hf_getCurrentThreadID()) {
    createMulti();
}

LibCurlService::~LibCurlService() {
    // A window clears its service before it goes; a service dropped without that still ends its transfers and
    // frees its multi handle.
    clear();
}

// The stream limit belongs to the multi handle, so it is set again each time one is made. When
// creation fails mMulti stays null, and the next checkMultiHandle tries again.
void LibCurlService::createMulti() {
    mMulti = tovri_curl_multi_init();
    if (mMulti)
        tovri_curl_multi_setopt(mMulti, CURLMOPT_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams);
}

void LibCurlService::init() {
    checkMultiHandle();
}

void LibCurlService::checkMultiHandle() {
    if (!mMulti)
        createMulti();
}

// From here the service frees the easy handle once the transfer completes or is cleared, unless it
// is taken back with removeCurlHandler first. Connection handles are listed twice, in mTransfers
// and in mConnections, so both lists must be kept in step.
void LibCurlService::addCurlHandler(void* handle, bool connection) {
    checkMultiHandle();
    if (!mMulti || !handle)
        return;
    tovri_curl_multi_add_handle(mMulti, asEasy(handle));
    mTransfers.push_back(handle);
    if (connection)
        mConnections.push_back(handle);
}

// Touches the two lists only, not the multi handle; a handle that is in neither list is ignored.
void LibCurlService::forgetHandle(void* handle) {
    auto it = std::find(mTransfers.begin(), mTransfers.end(), handle);
    if (it != mTransfers.end())
        mTransfers.erase(it);
    it = std::find(mConnections.begin(), mConnections.end(), handle);
    if (it != mConnections.end())
        mConnections.erase(it);
}

// Detaches the handle without freeing it: the caller must still clean it up or use it again.
void LibCurlService::removeCurlHandler(void* handle) {
    checkMultiHandle();
    if (mMulti)
        tovri_curl_multi_remove_handle(mMulti, asEasy(handle));
    forgetHandle(handle);
}

// Finishes one transfer: fills in the item, closes its statistics record, then runs the
// completion. A handle without an item has nobody to tell and is only detached and freed.
void LibCurlService::completeHandle(void* handle, int result) {
    LoadItem* item = nullptr;
    tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_PRIVATE, reinterpret_cast<void**>(&item));
    if (!item) {
        removeCurlHandler(handle);
        tovri_curl_easy_cleanup(asEasy(handle));
        return;
    }
    if (item->mDebug)
        item->mDebugText = getCurlStat(handle);
    long status = 0;
    tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_RESPONSE_CODE, &status);
    item->mHttpStatus = status;
    item->mCurlResult = result;

    ObjectPtr<DataStream> stream;
    // The lookup uses the requested path and must come before mUri is replaced by the effective
    // URL below; after a redirect from /a to /b the record is still found under /a.
    auto stat = mStats.find(item->mUri.getPath());
    if (result != 0) {
        if (stat != mStats.end()) {
            // An end time of 0 marks an open record. One that endStat has already closed keeps its
            // figures, though the listeners are still called.
            if (stat->second.endTime == 0.0) {
                stat->second.endTime = bxutil::getTime();
                stat->second.size = 0;
                stat->second.status = 0;
            }
            notifyStat();
        }
    } else {
        if (stat != mStats.end()) {
            if (stat->second.endTime == 0.0) {
                stat->second.endTime = bxutil::getTime();
                stat->second.size = item->mStream ? item->mStream->getLength() : 0;
                stat->second.status = int32_t(status);
            }
            notifyStat();
        }
        if (deliversStream(status)) {
            const char* effective = nullptr;
            tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_EFFECTIVE_URL, &effective);
            // After redirects this is the final address, and the completion receives it as its
            // URI.
            item->mUri = Uri(stringT(effective ? effective : ""));
            stream = item->mStream;
        }
    }
    // The handle leaves the transfer list before the completion runs, so that a page clear started from the
    // completion does not complete it a second time. The completion may free the item.
    removeCurlHandler(handle);
    // Both are copied out of the item so that they stay valid while the completion runs, even if
    // it frees the item.
    const LoadItem::Completion completion = item->mCompletion;
    const Uri uri = item->mUri;
    if (completion)
        completion(stream, uri, result);
    // Freed last and without touching a member, so this also holds when the completion has ended
    // the service.
    tovri_curl_easy_cleanup(asEasy(handle));
}

// Makes at least one pass when a multi handle exists, and repeats while transfers run, mProgress
// was set during the pass and the time budget is not used up. The budget is checked only between
// passes: with 10 ms, a pass that ends at 8 ms may be followed by another, so a tick can run
// longer than its budget.
void LibCurlService::tick(float) {
    const double start = bxutil::getTimeInMiniSecond();
    WeakPtr<LibCurlService> self(this);
    for (;;) {
        mProgress = false;
        checkMultiHandle();
        // Kept in a local so that a completion that replaces or drops the multi handle can be
        // noticed below.
        void* multi = mMulti;
        if (!multi)
            return;
        tovri_curl_multi_wait(multi, 0);
        int running = 0;
        tovri_curl_multi_perform(multi, &running);
        mRunning = running;
        int queued = 0;
        while (CURLMsg* msg = tovri_curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) {
                log::logV(nullptr, LG_Engine, LL_Error, "error: after tovri_curl_multi_info_read(), tovriCURLMsg=%d",
                          int(msg->msg));
                continue;
            }
            // Both fields are read out before completeHandle, because libcurl's message does not
            // outlive the removal of its handle.
            void* handle = msg->easy_handle;
            const int result = int(msg->data.result);
            completeHandle(handle, result);
            // A completion may clear the page (a new multi handle, or none) or end the window.
            if (!self.isValid() || mMulti != multi)
                return;
        }
        // mRunning was counted before the completions ran, so a transfer started by the last one
        // to finish may have to wait for the next tick.
        const double elapsed = bxutil::getTimeInMiniSecond() - start;
        if (mRunning <= 0 || elapsed > mTickTimeout || !mProgress)
            break;
    }
}

// Ends all transfers in three steps: ask WebSockets to end, tick briefly so that transfers can
// finish normally, then complete the remaining ones by force. mClearing turns away a nested call
// from a completion, which would otherwise work on the same list.
void LibCurlService::clear() {
    if (!mMulti || mClearing)
        return;
    mClearing = true;
    WeakPtr<LibCurlService> self(this);
    for (void* handle : std::vector<void*>(mTransfers)) {
        const char* effective = nullptr;
        tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_EFFECTIVE_URL, &effective);
        // Matches both ws and wss addresses.
        if (effective && effective[0] == 'w' && effective[1] == 's')
            tovri_curl_easy_setopt(asEasy(handle), kCurlOptWebSocketEnd, 1L);
    }
    for (int i = 0; i < kClearTicks && mRunning != 0 && mMulti; ++i) {
        static_cast<INetService*>(this)->tick(0.0f);
        if (!self.isValid())
            return;
        bx::sleep(kClearSleepMs);
    }
    // Completions may start new transfers; those end here too.
    while (!mTransfers.empty()) {
        void* handle = mTransfers.front();
        // Leaves the list before its completion runs, so each handle is completed once and the
        // loop moves on to the next front entry.
        forgetHandle(handle);
        LoadItem* item = nullptr;
        tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_PRIVATE, reinterpret_cast<void**>(&item));
        if (mMulti)
            tovri_curl_multi_remove_handle(mMulti, asEasy(handle));
        if (item) {
            const char* effective = nullptr;
            tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_EFFECTIVE_URL, &effective);
            item->mUri = Uri(stringT(effective ? effective : ""));
            if (item->mDebug)
                item->mDebugText = getCurlStat(handle);
            const LoadItem::Completion completion = item->mCompletion;
            const Uri uri = item->mUri;
            // The completion gets no stream, and kClearedCode in place of a curl result.
            if (completion)
                completion(nullptr, uri, kClearedCode);
            if (!self.isValid())
                return;
        }
        tovri_curl_easy_cleanup(asEasy(handle));
    }
    // The multi handle goes last, after the easy handles have been detached from it, which is the
    // order libcurl asks for.
    if (mMulti)
        tovri_curl_multi_cleanup(mMulti);
    mMulti = nullptr;
    mRunning = 0;
    mClearing = false;
}

std::vector<NetItem>& LibCurlService::getAllNetItems() {
    // One empty list shared by all services and never freed, so the returned reference stays valid
    // until the process ends.
    static std::vector<NetItem>* items = new std::vector<NetItem>();
    return *items;
}

double LibCurlService::getResStat(ResStatMap& out, double& firstTime) {
    out = mStats;
    firstTime = mFirstStatTime;
    return firstTime;
}

ObjectPtr<IWebSocket> LibCurlService::createWebSocket(const WebSocketCreatorInfo& info) {
    return ObjectPtr<IWebSocket>(new LibWebSocket(mWindowId, this, info));
}

IXMLHttpRequest* LibCurlService::createXMLHttpRequest(XHRCallbacks& callbacks) {
    auto* request = new LibCurlXMLHttpRequest(mWindowId, this, callbacks);
    // The caller receives the request with this reference already taken and must not add one for
    // itself.
    request->addRef();
    return request;
}

bool LibCurlService::destroyXMLHttpRequest(IXMLHttpRequest* request) {
    delete request;
    return true;
}

ObjectPtr<ITcpSocket> LibCurlService::createTcpSocket(TcpConnectCallback onConnect, TcpCloseCallback onClose,
                                                      TcpReceiveCallback onReceive, int headerSize) {
    return ObjectPtr<ITcpSocket>(new TcpSocket(this, onConnect, onClose, onReceive, headerSize));
}

void LibCurlService::notifyStat() {
    // A listener may add listeners: call the ones present now.
    const std::vector<std::function<void()>> listeners = mStatListeners;
    for (const auto& listener : listeners) {
        if (listener)
            listener();
    }
}

// Starts a record, replacing an earlier one with the same key. That resets the end time to 0, so a
// repeated load of the same path can be closed again. The key must be the URL's path, since
// completeHandle searches by it.
void LibCurlService::beginStat(const stringT& key, const stringT& text) {
    if (mFirstStatTime == 0.0f)
        mFirstStatTime = bxutil::getTimeFromStart();
    ResStat stat;
    stat.key = key;
    stat.startTime = bxutil::getTimeFromStart();
    stat.text = text;
    mStats[key] = stat;
    notifyStat();
}

// A loaded count of 0 or a null text leaves that field as it was. An unknown key changes nothing
// and calls no listener.
void LibCurlService::updateStat(const stringT& key, unsigned loaded, const char* text) {
    auto it = mStats.find(key);
    if (it == mStats.end())
        return;
    if (loaded != 0)
        it->second.loaded = loaded;
    if (text)
        it->second.text = text;
    notifyStat();
}

void LibCurlService::endStat(const stringT& key, unsigned size, unsigned status) {
    auto it = mStats.find(key);
    if (it == mStats.end())
        return;
    // The first end wins: after an end with size 500 and status 200, a later one leaves both
    // unchanged.
    if (it->second.endTime == 0.0) {
        it->second.endTime = bxutil::getTime();
        it->second.size = size;
        it->second.status = int32_t(status);
    }
    notifyStat();
}

// Must be called before the easy handle is cleaned up, as the figures are read from it.
stringT getCurlStat(void* handle) {
    // The size and speed figures as doubles, by their numbers (libcurl marks those names as old).
    constexpr CURLINFO kSizeUpload = CURLINFO(CURLINFO_DOUBLE + 7);
    constexpr CURLINFO kSizeDownload = CURLINFO(CURLINFO_DOUBLE + 8);
    constexpr CURLINFO kSpeedDownload = CURLINFO(CURLINFO_DOUBLE + 9);
    constexpr CURLINFO kSpeedUpload = CURLINFO(CURLINFO_DOUBLE + 10);
    static const CURLINFO kDoubles[] = {
        CURLINFO_TOTAL_TIME,
        CURLINFO_NAMELOOKUP_TIME,
        CURLINFO_CONNECT_TIME,
        CURLINFO_APPCONNECT_TIME,
        CURLINFO_PRETRANSFER_TIME,
        CURLINFO_REDIRECT_TIME,
        CURLINFO_STARTTRANSFER_TIME,
        kSizeDownload,
        kSizeUpload,
    };
    // Starts at zero, so a figure curl cannot supply prints as 0.000000. The slots follow the
    // order of the format string: 0 to 8 come from the table, 9 and 10 are the request and header
    // sizes, 11 and 12 the speeds.
    double v[13] = {};
    for (size_t i = 0; i < sizeof(kDoubles) / sizeof(kDoubles[0]); ++i)
        tovri_curl_easy_getinfo(asEasy(handle), kDoubles[i], &v[i]);
    // libcurl writes these two as long, so they are read into longs and converted afterwards for
    // the %f fields.
    long requestSize = 0;
    long headerSize = 0;
    tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_REQUEST_SIZE, &requestSize);
    tovri_curl_easy_getinfo(asEasy(handle), CURLINFO_HEADER_SIZE, &headerSize);
    v[9] = double(requestSize);
    v[10] = double(headerSize);
    tovri_curl_easy_getinfo(asEasy(handle), kSpeedDownload, &v[11]);
    tovri_curl_easy_getinfo(asEasy(handle), kSpeedUpload, &v[12]);
    return stringT::format("{\"total_time\":\"%f\", \"namelookup_time\":\"%f\",\"connect_time\":\"%f\", "
                           "\"appconnect_time\":\"%f\",\"pretransfer_time\":\"%f\", \"redirect_time\":\"%f\","
                           "\"start_transfer_time\":\"%f\", \"download_size\":\"%f\",\"upload_size\":\"%f\", "
                           "\"req_size\":\"%f\", \"header_size\":\"%f\",\"speed_download\":\"%f\", "
                           "\"speed_upload\":\"%f\"}",
                           v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
}

} // namespace net
} // namespace tovri
