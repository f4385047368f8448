/*
 * Ties the resources of one curl transfer to the item's lifetime, so its lists and budget share go
 * when it does.
 */
#include "core/net/LoadItem.h"

#include "common/private/ViewMemory.h"

#include "core/net/CurlFuncs.h"
#include "core/net/LibCurlService.h"

#include <utility>

namespace tovri {
namespace net {

LoadItem::LoadItem(LibCurlService* service, const Uri& uri, Completion completion)
    : mStream(new DataStream()), mServiceId(service ? service->getObjectID() : 0), mCompletion(std::move(completion)),
      mUri(uri) {}

LoadItem::LoadItem(LibCurlService* service)
    : mStream(new DataStream()), mServiceId(service ? service->getObjectID() : 0) {}

LoadItem::~LoadItem() {
    tovri_curl_slist_free_all(mHeaders);
    tovri_curl_slist_free_all(mResolve);
    if (mBudget) {
        mBudget->give(mCharged);
        mBudget->release();
    }
}

// Looks the id up on each call instead of keeping a pointer that could dangle; id 0 means the item
// was made without a service.
LibCurlService* LoadItem::getService() const {
    return mServiceId ? static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId)) : nullptr;
}

} // namespace net
} // namespace tovri
