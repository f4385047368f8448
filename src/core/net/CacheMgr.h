#pragma once
// The process-wide disk resource cache (held by the engine container) and its file helpers: directories, whole
// files, MD5 texts and the MD5-list checks of downloaded bundles. Any thread.

#include "bx/mutex.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"

#include <cstdint>

namespace tovri {

class CacheMgr : public ReferrenceObject {
public:
    using Map = KVMap::Map;

    // Reads "TwCache": unset, empty or "true" turn the cache on, anything else off.
    CacheMgr();
    ~CacheMgr() override;
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;

    // Sets the root (with a trailing "/") and the items directory, creates it, and reads the index.
    void setWritablePath(const stringT& path);
    const stringT& getRoot() const { return mRoot; }
    const stringT& getItemsDir() const { return mItemsDir; }
    bool isEnabled() const { return mEnabled; }
    // The 15-character text appended to an MD5 list's lines before they are digested.
    const stringT& getIntegrityText() const { return mIntegrityText; }

    // The MD5 of text as 32 upper-case hex digits.
    static stringT md5(const stringT& text);
    // False for an empty path or a path that names something else than a directory; true for a directory, made
    // with its missing parents when absent.
    static bool createDir(const stringT& path);
    // The whole regular file as a new stream (an empty file gives an empty stream); null when it cannot be read.
    static ObjectPtr<DataStream> loadFile(const stringT& path);

    // True when dir's "md5list" is intact and every file it lists has its digest; changes nothing on disk.
    bool verifyMd5List(const stringT& dir) const;
    // Picks the slot of bundle name under root that holds the loading tag (root/name_a first, then root/name_b),
    // creating missing slot directories; current and other get the two slot paths. The result is verifyMd5List of
    // the current slot; false (current the first slot) when neither holds the tag.
    bool verifyZipBundleAssets(const stringT& root, const stringT& name, stringT& current, stringT& other) const;

private:
    // Fields in the documented order.
    stringT mIndexFileName;
    bx::Mutex mMutex;
    Map mIndexMap;
    stringT mItemsDir;
    stringT mRoot;
    bool mEnabled = true;
    stringT mIntegrityText;
};

// The whole file in a new buffer of the engine allocator with its size; null and 0 when it cannot be read.
void* load(const stringT& path, uint32_t* size);
// Creates or truncates path and writes the bytes (nothing when it cannot be opened); returns path.
stringT writeFile(const stringT& path, const void* data, size_t size);

} // namespace tovri
