#pragma once
// The in-memory cache of one window's decoded resources (images by URL). Window thread only; takes no lock.

#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/Handler.h"
#include "core/helper/ReferrenceObject.h"

#include <cstdint>
#include <unordered_map>

namespace tovri {

class AssetMgr : public ReferrenceObject {
public:
    // Seconds between two collections of a tick (a gap of exactly this does not collect).
    static constexpr double kCollectInterval = 30.0;

    AssetMgr();
    ~AssetMgr() override;
    AssetMgr(const AssetMgr&) = delete;
    AssetMgr& operator=(const AssetMgr&) = delete;

    // Stores handler under name unless the name is present (then false: the first handler stays). A null handler
    // is not stored.
    bool set(const stringT& name, const ObjectPtr<Handler>& handler);
    // The handler stored under name; null for an empty or absent name.
    ObjectPtr<Handler> get(const stringT& name) const;
    uint32_t count() const { return uint32_t(mEntries.size()); }
    void clear();
    // Drops every entry whose handler nobody but the cache holds.
    void gc();
    // Collects when more than kCollectInterval seconds passed since the last collection; the step is not used.
    virtual void tick(float step);

private:
    using Map = std::unordered_map<stringT, ObjectPtr<Handler>, bxutil::StringHash, std::equal_to<stringT>,
                                   TwAllocator<std::pair<const stringT, ObjectPtr<Handler>>>>;
    float mLastCollect = 0.0f;
    Map mEntries;
};

} // namespace tovri
