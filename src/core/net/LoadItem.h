#pragma once
// One curl transfer of a window: its body stream, completion, request, status and result. Owned by whoever
// started the transfer (the http loader, a socket, a script request); lives on the window's thread.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"

#include <cstdint>
#include <functional>

struct curl_slist;

namespace tovri {
class ViewMemory;
namespace net {

class LibCurlService;

class LoadItem : public ObjectBase {
public:
    using Completion = std::function<void(const ObjectPtr<DataStream>&, const Uri&, int)>;

    // The curl result an item keeps while its transfer never ran.
    static constexpr int32_t kNoResult = 99;

    LoadItem(LibCurlService* service, const Uri& uri, Completion completion);
    explicit LoadItem(LibCurlService* service);
    virtual ~LoadItem();
    LoadItem(const LoadItem&) = delete;
    LoadItem& operator=(const LoadItem&) = delete;

    // The owning service, or null once it is gone.
    LibCurlService* getService() const;

    ObjectPtr<DataStream> mStream;
    ObjectID mServiceId = 0;
    Completion mCompletion;
    Uri mUri;
    int64_t mHttpStatus = 0;
    int32_t mHeaderCount = 0;
    int32_t mCurlResult = kNoResult;
    curl_slist* mHeaders = nullptr;
    curl_slist* mResolve = nullptr;
    std::function<void()> mOnFirstHeader;
    std::function<void()> mOnFirstData;
    std::function<void()> mOnData;
    bool mDebug = false;
    stringT mDebugText;
    // The window's budget (a reference held) and what the body's room holds of it, given back when the item goes.
    ViewMemory* mBudget = nullptr;
    uint64_t mCharged = 0;
};

} // namespace net
} // namespace tovri
