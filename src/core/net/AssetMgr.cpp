#include "core/net/AssetMgr.h"

#include "common/private/BxUtil.h"

#include <vector>

namespace tovri {

AssetMgr::AssetMgr() : mEntries(8) {}

AssetMgr::~AssetMgr() {
    clear();
}

bool AssetMgr::set(const stringT& name, const ObjectPtr<Handler>& handler) {
    if (!handler)
        return false;
    return mEntries.emplace(name, handler).second;
}

ObjectPtr<Handler> AssetMgr::get(const stringT& name) const {
    if (name.empty())
        return nullptr;
    auto it = mEntries.find(name);
    return it == mEntries.end() ? nullptr : it->second;
}

void AssetMgr::clear() {
    // Destructors of released handlers may reach back into this cache: take the entries out first.
    Map entries;
    entries.swap(mEntries);
}

void AssetMgr::gc() {
    // Handlers are released after the walk, so that their destructors never see the map half-changed.
    std::vector<ObjectPtr<Handler>> released;
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second && it->second->refCount() == 1) {
            released.push_back(std::move(it->second));
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
}

void AssetMgr::tick(float) {
    const double now = bxutil::getTimeInSecond();
    if (now - double(mLastCollect) > kCollectInterval) {
        gc();
        mLastCollect = float(now);
    }
}

} // namespace tovri
