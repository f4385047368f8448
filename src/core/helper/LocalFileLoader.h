#pragma once
// Loader of local files (kind 4 requests; synchronous only; any thread).

#include "core/helper/DataStream.h"

namespace tovri {

class LocalFileLoader : public DataLoader {
public:
    // A stream that owns the file's bytes (length 0 for an empty file), or null.
    ObjectPtr<DataStream> loadData(const Uri& uri) override;
};

} // namespace tovri
