#pragma once
// Loader of files inside the application bundle (synchronous only; any thread).

#include "core/helper/DataStream.h"

namespace tovri {

class AssetLoader : public DataLoader {
public:
    // A copy of the bundle file named by the request (its path; the full text for http and https), or null
    // when it is missing, empty, or would lie outside the bundle directory.
    ObjectPtr<DataStream> loadData(const Uri& uri) override;
};

} // namespace tovri
