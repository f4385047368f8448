#pragma once
// The process-wide disk resource cache (held by the engine container) and its file helpers: directories, whole
// files, MD5 texts and the MD5-list checks of downloaded bundles. Any thread.

#include "bx/mutex.h"
#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"

#include <cstdint>
#include <list>
#include <unordered_map>

namespace tovri {

class CacheMgr : public ReferrenceObject {
public:
    using Map = KVMap::Map;
    // Bytes of bodies and header files kept before the least recently used items go.
    static constexpr uint64_t kDefaultSizeLimit = uint64_t(256) << 20;

    // Reads "TwCache": unset, empty or "true" turn the cache on, anything else off.
    CacheMgr();
    ~CacheMgr() override;
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;

    // Adds the three load hooks (once); the destructor takes them out again.
    void init();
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

    // Whether the URL's digest is indexed (no file is opened).
    bool isInCache(const Uri& url);
    // Items directory + the URL's digest.
    stringT getItemPath(const Uri& url) const;
    // Reads a key-value file into map (keys upper-cased); false when it cannot be read.
    static bool readMapIndex(const stringT& path, Map& map);
    // Writes map as a key-value file (nothing when it cannot be opened).
    static void writeMapIndex(const stringT& path, const Map& map);
    // Indexes path under the URL's digest: one line appended to the index file, which is compacted (written anew,
    // synced and renamed into place) once it holds more than twice the live entries.
    void saveIndexMap(const Uri& url, const stringT& path);
    // The stream's bytes to itemPath, its hints to itemPath + "_head"; each file replaced whole.
    void saveFile(const stringT& itemPath, const ObjectPtr<DataStream>& stream);
    // True when the stored copy must not be served unchanged; validator gets the stored headers' conditional
    // request line when they allow one, fresh or not.
    bool isCacheExpire(const Uri& url, stringT& validator);
    // The conditional request line of a cached URL, or empty.
    stringT parseTag(const Uri& url);
    // Changes nothing.
    void clearCache();

    void setSizeLimit(uint64_t bytes);
    uint64_t getSizeLimit() const;
    uint64_t getStoredBytes() const;
    // Lines in the index file, superseded ones included.
    uint32_t getIndexLines() const;
    // Seconds since the epoch for freshness (tests); null restores the system clock.
    void setClock(int64_t (*clock)());

    // The load hooks (window id, request, the stream slot they may fill or replace).
    void onPreLoad(int wid, const Uri& uri, ObjectPtr<DataStream>& stream);
    void onPostLoad(int wid, const Uri& uri, ObjectPtr<DataStream>& stream);
    void onPreLoadInEtagMode(int wid, const Uri& uri, ObjectPtr<DataStream>& stream);

    // True when dir's "md5list" is intact and every file it lists has its digest; changes nothing on disk.
    bool verifyMd5List(const stringT& dir) const;
    // Picks the slot of bundle name under root that holds the loading tag (root/name_a first, then root/name_b),
    // creating missing slot directories; current and other get the two slot paths. The result is verifyMd5List of
    // the current slot; false (current the first slot) when neither holds the tag.
    bool verifyZipBundleAssets(const stringT& root, const stringT& name, stringT& current, stringT& other) const;

private:
    struct Entry {
        uint64_t bytes = 0;
        std::list<stringT>::iterator lru;
    };
    void unhook();
    bool hasRoot();
    bool readValidator(const Uri& url, Map& headers, stringT& validator);
    void openIndexLocked();
    bool needsCompactionLocked() const;
    void compactIndexLocked();
    void appendIndexLocked(const stringT& key, const stringT& value);
    void recordLocked(const stringT& key, uint64_t bytes);
    void touchLocked(const stringT& key);
    void forgetLocked(const stringT& key, bool deleteFiles);
    void evictLocked(const stringT& keep);

    // Fields in the documented order.
    stringT mIndexFileName;
    bx::Mutex mMutex;
    Map mIndexMap;
    stringT mItemsDir;
    stringT mRoot;
    bool mEnabled = true;
    stringT mIntegrityText;

    // Recency (most recent first) and size of every indexed item.
    std::list<stringT> mLru;
    std::unordered_map<stringT, Entry, bxutil::StringHash> mEntries;
    uint64_t mStoredBytes = 0;
    uint64_t mSizeLimit = kDefaultSizeLimit;
    int mIndexFd = -1;
    uint32_t mIndexLines = 0;
    int64_t (*mClock)();
    bool mHooked = false;
    int mHookHandles[3] = {-1, -1, -1};
};

// The whole file in a new buffer of the engine allocator with its size; null and 0 when it cannot be read.
void* load(const stringT& path, uint32_t* size);
// Creates or truncates path and writes the bytes (nothing when it cannot be opened); returns path.
stringT writeFile(const stringT& path, const void* data, size_t size);

} // namespace tovri
