#pragma once
// Loaded bytes (data streams) and the loader interface of the loader chain.

#include "bx/mutex.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tovri {

// A block of bytes in the engine heap that the object owns. Producers fill it under its mutex; readers take
// the pointer and length directly once the producer is done.
class BinaryData : public ReferrenceObject {
public:
    BinaryData() = default;
    ~BinaryData() override;
    BinaryData(const BinaryData&) = delete;
    BinaryData& operator=(const BinaryData&) = delete;

    // adopt: take data (from tovri::memory::Malloc) as the buffer; otherwise copy len bytes (len 0 empties).
    void setData(const void* data, unsigned len, bool adopt);
    // Grows to twice the needed size unless a byte stays free after the appended bytes, then appends.
    void appendData(const void* data, unsigned len);
    // Appends unless the length would pass limit (false, nothing changes); the buffer never grows past limit
    // and the spare byte.
    bool appendBounded(const void* data, unsigned len, uint32_t limit);
    // Makes room for len bytes and the spare byte, so that appends up to len copy nothing again.
    void reserve(unsigned len);

    const uint8_t* getData() const { return mData; }
    uint8_t* getData() { return mData; }
    const uint8_t* data() const { return mData; }
    const char* getChars() const { return reinterpret_cast<const char*>(mData); }
    unsigned getLength() const { return mLength; }
    unsigned length() const { return mLength; }
    unsigned size() const { return mLength; }
    unsigned getCapacity() const { return mCapacity; }
    bool empty() const { return mLength == 0; }

protected:
    bx::Mutex mMutex;

public:
    // Readers may take these directly once the producer is done.
    uint8_t* mData = nullptr;
    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
};

// Loaded bytes with string hints ("http_status_code", response headers, "inCache").
class DataStream : public BinaryData {
public:
    struct Counter {
        std::atomic<int32_t> live{0};
        std::atomic<int32_t> created{0};
    };
    static Counter sCounter;

    DataStream();
    ~DataStream() override;

    // The hint map, created empty on first use; owned by the stream alone.
    KVMap* getHints();
    void setHint(const stringT& key, const stringT& value);
    // The hint under key, or the empty string.
    stringT getHint(const stringT& key);
    // A copy of every hint, taken under the stream's lock.
    KVMap::Map copyHints();
    // The bytes as an engine string of the same length (zero bytes included).
    stringT toString() const;

private:
    KVMap* mHints = nullptr;
};

// The load callback: the stream or null, the request, and 0 for success (42: an aborted transfer).
using LoadCallback = std::function<void(const ObjectPtr<DataStream>& stream, const Uri& uri, int code)>;

// One loader of the loader chain.
class DataLoader : public ReferrenceObject {
public:
    using LoadCallback = tovri::LoadCallback;

    struct CallBackData {
        Uri uri;
        LoadCallback callback;
    };

    // True when the loader takes the request and will call callback exactly once, later, on the window thread.
    virtual bool dispatch(const Uri& uri, LoadCallback callback) { return false; }
    // Serves the request synchronously; null when not served or not found.
    virtual ObjectPtr<DataStream> loadData(const Uri& uri) = 0;
    virtual CallBackData getCallBackData(int id) { return CallBackData(); }
    virtual void removeCallBackData(int id) {}
};

} // namespace tovri
