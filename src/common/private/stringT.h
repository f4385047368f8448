#pragma once
// The engine's byte string (UTF-8 by convention) with an 8-byte inline buffer.

#include "common/private/FastFormat.h"
#include "common/private/Memory.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

namespace tinystl {

// Where the strings' own reports go (a refused text): the engine log once it installs itself, else standard error.
inline std::atomic<void (*)(const char* text)> gStringReport{nullptr};

template <typename Alloc> class stringT {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr uint32_t kViewToZero = 0x7FFFFFFF;
    // The longest text: its size and capacity are 32-bit fields and the capacity is always above the size.
    static constexpr size_t kMaxSize = 0xFFFFFFFE;

    // A borrowed text. A size of kViewToZero means "up to the terminating zero" when searched.
    struct stringview {
        const char* data = nullptr;
        uint32_t size = 0;

        stringview() = default;
        stringview(const char* text) : data(text), size(text ? static_cast<uint32_t>(strlen(text)) : 0) {}
        stringview(const char* text, uint32_t len) : data(text), size(len) {}
        stringview(const stringT& s) : data(s.c_str()), size(s.size()) {}

        // The view with a measured size (kViewToZero resolved, null data empty).
        stringview resolved() const {
            if (!data)
                return stringview(nullptr, 0);
            if (size == kViewToZero)
                return stringview(data, static_cast<uint32_t>(strlen(data)));
            return *this;
        }
        bool empty() const { return size == 0; }
        const char* begin() const { return data; }
        const char* end() const { return data + size; }
        char operator[](size_t i) const { return data[i]; }
        bool operator==(const stringview& o) const {
            stringview a = resolved(), b = o.resolved();
            return a.size == b.size && (a.size == 0 || memcmp(a.data, b.data, a.size) == 0);
        }
        bool operator!=(const stringview& o) const { return !(*this == o); }
        stringT str() const {
            stringview r = resolved();
            return stringT(r.data, r.size);
        }
    };

    stringT() { initEmpty(); }
    stringT(const char* text) {
        initEmpty();
        assignBytes(text, text ? strlen(text) : 0);
    }
    // Exactly len bytes (len 0: the empty string).
    stringT(const char* bytes, unsigned len) {
        initEmpty();
        if (bytes && len)
            appendBytes(bytes, len);
    }
    explicit stringT(const stringview& v) {
        initEmpty();
        stringview r = v.resolved();
        if (r.size)
            appendBytes(r.data, r.size);
    }
    stringT(const stringT& other) {
        initEmpty();
        copyFrom(other);
    }
    stringT(stringT&& other) noexcept {
        initEmpty();
        moveFrom(other);
    }
    ~stringT() { release(); }

    stringT& operator=(const stringT& other) {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    stringT& operator=(stringT&& other) noexcept {
        if (this != &other) {
            release();
            moveFrom(other);
        }
        return *this;
    }
    stringT& operator=(const char* text) {
        if (text && text >= mData && text <= mData + mSize) {
            stringT tmp(text);
            return *this = static_cast<stringT&&>(tmp);
        }
        release();
        assignBytes(text, text ? strlen(text) : 0);
        return *this;
    }
    void assign(const char* bytes, size_t len) {
        stringT tmp(bytes, static_cast<unsigned>(len));
        *this = static_cast<stringT&&>(tmp);
    }

    // Accessors.
    const char* c_str() const { return mData; }
    const char* data() const { return mData; }
    char* data() { return mData; }
    uint32_t size() const { return mSize; }
    uint32_t length() const { return mSize; }
    uint32_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    bool isInline() const { return mData == mBuffer; }
    char& operator[](size_t i) { return mData[i]; }
    const char& operator[](size_t i) const { return mData[i]; }
    char back() const { return mSize ? mData[mSize - 1] : 0; }
    char* begin() { return mData; }
    char* end() { return mData + mSize; }
    const char* begin() const { return mData; }
    const char* end() const { return mData + mSize; }
    stringview view() const { return stringview(mData, mSize); }

    void clear() {
        mSize = 0;
        mData[0] = 0;
    }
    // Makes room for a text of n bytes: appends up to that size then stay in the block. The append rule moves a
    // string whose size + 1 reaches its capacity, so the capacity must exceed n + 1.
    void reserve(size_t n) {
        if (n + 1 >= mCapacity)
            moveToBlock(n + 2);
    }
    void resize(size_t n, char fill = 0) {
        if (n > mSize) {
            if (n > (isInline() ? 7u : mCapacity) && !moveToBlock(n))
                return;
            memset(mData + mSize, fill, n - mSize);
        }
        mSize = static_cast<uint32_t>(n);
        mData[mSize] = 0;
    }
    void swap(stringT& other) {
        stringT tmp(static_cast<stringT&&>(other));
        other = static_cast<stringT&&>(*this);
        *this = static_cast<stringT&&>(tmp);
    }

    // Appends len bytes in place; len 0 means up to the terminating zero; a null text appends nothing.
    stringT& append(const char* text, unsigned len = 0) {
        if (!text)
            return *this;
        size_t n = len ? len : strlen(text);
        if (n)
            appendBytes(text, n);
        return *this;
    }
    stringT& append(const stringT& s) {
        if (s.mSize)
            appendBytes(s.mData, s.mSize);
        return *this;
    }
    void push_back(char c) { appendBytes(&c, 1); }
    stringT& operator+=(const stringT& s) { return append(s); }
    stringT& operator+=(const char* text) { return append(text, 0); }
    stringT& operator+=(char c) {
        appendBytes(&c, 1);
        return *this;
    }

    stringT operator+(const stringT& other) const {
        stringT r(*this);
        r.append(other);
        return r;
    }
    stringT operator+(const char* text) const {
        stringT r(*this);
        r.append(text, 0);
        return r;
    }
    stringT operator+(char c) const {
        stringT r(*this);
        r.appendBytes(&c, 1);
        return r;
    }

    // Searching (byte for byte, case-sensitive).
    size_t find(char c, size_t pos = 0) const {
        if (pos >= mSize)
            return npos;
        const void* p = memchr(mData + pos, c, mSize - pos);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - mData) : npos;
    }
    size_t find(const stringview& what, size_t pos = 0) const {
        stringview w = what.resolved();
        if (pos > mSize)
            return npos;
        const char* p = findBytes(mData + pos, mSize - pos, w.data, w.size);
        return p ? static_cast<size_t>(p - mData) : npos;
    }
    size_t find(const char* what, size_t pos = 0) const { return find(stringview(what), pos); }
    size_t find(const stringT& what, size_t pos = 0) const { return find(what.view(), pos); }
    size_t rfind(char c) const {
        for (size_t i = mSize; i > 0; --i)
            if (mData[i - 1] == c)
                return i - 1;
        return npos;
    }
    bool contains(const stringview& what) const { return find(what) != npos; }
    stringT substr(size_t pos, size_t count = npos) const {
        if (pos >= mSize)
            return stringT();
        size_t n = count > mSize - pos ? mSize - pos : count; // no pos + count: it wraps
        return stringT(mData + pos, static_cast<unsigned>(n));
    }
    bool startsWith(const stringview& prefix) const {
        stringview p = prefix.resolved();
        return p.size <= mSize && (p.size == 0 || memcmp(mData, p.data, p.size) == 0);
    }
    bool endsWith(const stringview& suffix) const {
        stringview s = suffix.resolved();
        return s.size <= mSize && (s.size == 0 || memcmp(mData + mSize - s.size, s.data, s.size) == 0);
    }
    int compare(const stringT& o) const { return strcmp(mData, o.mData); }

    // Key equality compares the zero-terminated texts.
    bool operator==(const stringT& o) const { return strcmp(mData, o.mData) == 0; }
    bool operator!=(const stringT& o) const { return strcmp(mData, o.mData) != 0; }
    bool operator==(const char* o) const { return strcmp(mData, o ? o : "") == 0; }
    bool operator!=(const char* o) const { return !(*this == o); }
    bool operator<(const stringT& o) const { return strcmp(mData, o.mData) < 0; }
    bool operator>(const stringT& o) const { return strcmp(mData, o.mData) > 0; }
    bool operator<=(const stringT& o) const { return strcmp(mData, o.mData) <= 0; }
    bool operator>=(const stringT& o) const { return strcmp(mData, o.mData) >= 0; }

    // printf-style formatting into a new string, of any length; a formatting error gives the empty string.
    // Static: `s.format(...)` leaves s as it is, so the result must be used.
    [[nodiscard]] __attribute__((format(printf, 1, 2))) static stringT format(const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        stringT r = formatV(fmt, args);
        va_end(args);
        return r;
    }
    [[nodiscard]] static stringT formatV(const char* fmt, va_list args) {
        if (!fmt)
            return stringT();
        // Short results are formatted in one pass on the stack (the common conversions without the C library's
        // streams); longer ones are measured, then formatted.
        char small[256];
        va_list copy;
        va_copy(copy, args);
        int n = bxutil::fastformat::format(small, sizeof(small), fmt, copy);
        va_end(copy);
        if (n < 0) {
            va_copy(copy, args);
            n = vsnprintf(small, sizeof(small), fmt, copy);
            va_end(copy);
        }
        if (n <= 0)
            return stringT();
        stringT r;
        if (static_cast<size_t>(n) < sizeof(small)) {
            r.appendBytes(small, static_cast<size_t>(n));
            return r;
        }
        char* buf = static_cast<char*>(Alloc::static_allocate(static_cast<size_t>(n) + 1));
        int m = vsnprintf(buf, static_cast<size_t>(n) + 1, fmt, args);
        if (m > 0)
            r.appendBytes(buf, static_cast<size_t>(m < n ? m : n));
        Alloc::static_deallocate(buf, static_cast<size_t>(n) + 1);
        return r;
    }

    // The items with the separator between them; the total length is reserved first.
    template <typename Vec> static stringT join(const Vec& items, const stringT& separator) {
        return joinView(items, separator.view());
    }
    template <typename Vec> static stringT joinView(const Vec& items, const stringview& separator) {
        stringT r;
        if (items.empty())
            return r;
        stringview sep = separator.resolved();
        size_t total = 0;
        for (const auto& it : items)
            total += it.size();
        total += sep.size * (items.size() - 1);
        r.reserve(total);
        bool first = true;
        for (const auto& it : items) {
            if (!first && sep.size)
                r.appendBytes(sep.data, sep.size);
            first = false;
            if (it.size())
                r.appendBytes(it.c_str(), it.size());
        }
        return r;
    }

    // Every byte of separators ends a piece; pieces (empty ones too) are appended to out.
    template <typename Vec> void split(const stringT& separators, Vec& out, bool trim = false) const {
        size_t start = 0;
        for (size_t i = 0; i <= mSize; ++i) {
            bool atEnd = i == mSize;
            if (atEnd || (mData[i] && memchr(separators.mData, mData[i], separators.mSize))) {
                size_t b = start, e = i;
                if (trim) {
                    while (b < e && isBlank(mData[b]))
                        ++b;
                    while (e > b && isBlank(mData[e - 1]))
                        --e;
                }
                out.push_back(stringT(mData + b, static_cast<unsigned>(e - b)));
                start = i + 1;
            }
        }
    }

    // Every occurrence of from (left to right, no overlap) replaced by to.
    stringT replaceAll(const stringview& from, const stringview& to) const { return replaceImpl(from, to, true); }
    // Only the first occurrence replaced.
    stringT replace(const stringview& from, const stringview& to) const { return replaceImpl(from, to, false); }

    // Removes leading and trailing space, tab, line feed and carriage return.
    stringT& trimSelf() {
        size_t b = 0, e = mSize;
        while (b < e && isBlank(mData[b]))
            ++b;
        while (e > b && isBlank(mData[e - 1]))
            --e;
        if (b > 0 && e > b)
            memmove(mData, mData + b, e - b);
        mSize = static_cast<uint32_t>(e - b);
        mData[mSize] = 0;
        return *this;
    }
    stringT trim() const {
        stringT r(*this);
        r.trimSelf();
        return r;
    }

    // Every byte a decimal digit or '-' (the empty string too).
    bool isInteger() const {
        for (uint32_t i = 0; i < mSize; ++i)
            if (!((mData[i] >= '0' && mData[i] <= '9') || mData[i] == '-'))
                return false;
        return true;
    }

    // Removes [first, last), or the byte at first when last is null; first must lie within the text.
    void erase(const char* first, const char* last) {
        if (!first || first < mData || first > mData + mSize)
            return;
        const char* end = mData + mSize;
        if (!last)
            last = first < end ? first + 1 : first;
        if (last > end)
            last = end;
        if (last <= first)
            return;
        size_t tail = static_cast<size_t>(end - last);
        memmove(const_cast<char*>(first), last, tail);
        mSize -= static_cast<uint32_t>(last - first);
        mData[mSize] = 0;
    }
    // count < 0 keeps [0, pos); else removes [pos, pos + count) clipped at the end.
    void erase(int pos, int count) {
        if (pos < 0 || static_cast<uint32_t>(pos) > mSize)
            return;
        if (count < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(count) >= mSize) {
            mSize = static_cast<uint32_t>(pos);
        } else {
            memmove(mData + pos, mData + pos + count, mSize - pos - count);
            mSize -= static_cast<uint32_t>(count);
        }
        mData[mSize] = 0;
    }

    stringT toUpperCase() const {
        stringT r(*this);
        for (uint32_t i = 0; i < r.mSize; ++i)
            r.mData[i] = static_cast<char>(toupper(static_cast<unsigned char>(r.mData[i])));
        return r;
    }
    stringT toLowerCase() const {
        stringT r(*this);
        for (uint32_t i = 0; i < r.mSize; ++i)
            r.mData[i] = static_cast<char>(tolower(static_cast<unsigned char>(r.mData[i])));
        return r;
    }
    // 'backgroundColor' -> 'background-color'.
    stringT convertToLowcaseWithSep() const {
        stringT r;
        r.reserve(mSize + 4);
        for (uint32_t i = 0; i < mSize; ++i) {
            char c = mData[i];
            if (c >= 'A' && c <= 'Z') {
                char two[2] = {'-', static_cast<char>(c - 'A' + 'a')};
                r.appendBytes(two, 2);
            } else {
                r.appendBytes(&c, 1);
            }
        }
        return r;
    }

    // Appends '/' unless the text ends in '/' or '\\', then part without a leading "./".
    stringT& pathConcat(const stringview& part) {
        if (mSize == 0 || (mData[mSize - 1] != '/' && mData[mSize - 1] != '\\'))
            appendBytes("/", 1);
        stringview p = part.resolved();
        if (p.size >= 2 && p.data[0] == '.' && p.data[1] == '/') {
            p.data += 2;
            p.size -= 2;
        }
        if (p.size)
            appendBytes(p.data, p.size);
        return *this;
    }
    stringT& pathConcat(const stringT& part) { return pathConcat(part.view()); }
    stringT& pathConcat(const char* part) { return pathConcat(stringview(part)); }
    stringT operator/(const stringview& part) const {
        stringT r(*this);
        r.pathConcat(part);
        return r;
    }
    stringT operator/(const stringT& part) const { return *this / part.view(); }
    stringT operator/(const char* part) const { return *this / stringview(part); }

    // First occurrence of needle in [hay, hay + n), or null.
    static const char* findBytes(const char* hay, size_t n, const char* needle, size_t m) {
        if (m == 0)
            return hay;
        if (!hay || m > n)
            return nullptr;
        const void* p = memmem(hay, n, needle, m);
        return static_cast<const char*>(p);
    }

    // Appends n bytes by the growth rule (s + n + 1 >= capacity grows to (3 (s + n) + 3) / 2). The common case
    // reads the fields once and stores the size last.
    void appendBytes(const char* bytes, size_t n) {
        size_t s = mSize;
        char* d;
        if (__builtin_expect(s + n + 1 >= mCapacity, 0)) {
            d = growForAppend(bytes, n);
            if (!d)
                return;
        } else {
            d = mData;
        }
        memcpy(d + s, bytes, n); // a part of ourselves lies before the end: no overlap
        d[s + n] = 0;
        mSize = static_cast<uint32_t>(s + n);
    }

private:
    // Moves the text to a block big enough for size + n bytes by the append rule and returns it; the caller
    // appends. Null when the caller has nothing left to do: the append refused (too long or out of memory), or
    // made here because the n bytes are a part of the text itself (read from the new block, by offset).
    __attribute__((noinline)) char* growForAppend(const char* bytes, size_t n) {
        size_t s = mSize;
        size_t total = s + n;
        if (total >= kMaxSize) {
            tooLong(total);
            return nullptr;
        }
        size_t c = (3 * total + 3) / 2;
        if (c > kMaxSize)
            c = kMaxSize; // only past 2.8 GB: the capacity must still fit its field
        // c >= capacity always, with the rule's numbers: the block never shrinks.
        size_t offset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(mData);
        char* d = biggerBlock(c);
        if (!d)
            return nullptr;
        if (offset <= s) {
            memmove(d + s, d + offset, n); // past the end they overlap
            d[total] = 0;
            mSize = static_cast<uint32_t>(total);
            return nullptr;
        }
        return d;
    }
    // Moves the text to a block of c + 1 bytes (capacity c > 7) and returns it. The bytes from the size on are
    // the caller's to write. Null when the allocation fails: the string is then unchanged.
    char* biggerBlock(size_t c) {
        char* old = mData;
        char* d;
        if (old == mBuffer) {
            d = static_cast<char*>(Alloc::static_allocate(c + 1));
            if (!d)
                return nullptr;
            memcpy(d, mBuffer, sizeof(mBuffer)); // up to 7 bytes and their zero, as one word
        } else {
            d = static_cast<char*>(c + 1 > kReallocFrom ? reallocate(old, mCapacity + 1, c + 1)
                                                        : copyToNewBlock(old, mSize, mCapacity + 1, c + 1));
            if (!d)
                return nullptr;
        }
        mData = d;
        mCapacity = static_cast<uint32_t>(c);
        return d;
    }
    // Blocks up to this size move by allocate, copy and free: the C library serves them from a per-thread cache
    // without a lock, where its realloc always locks the heap in a process with threads. Past it, allocate and
    // free lock as well, and realloc often extends the block where it lies (a big one is remapped): no copy.
    static constexpr size_t kReallocFrom = 1024;
    static void* reallocate(void* p, size_t oldBytes, size_t bytes) {
        if constexpr (requires { Alloc::static_reallocate(p, oldBytes, bytes); })
            return Alloc::static_reallocate(p, oldBytes, bytes);
        else
            return copyToNewBlock(p, oldBytes < bytes ? oldBytes : bytes, oldBytes, bytes);
    }
    // A new block of bytes holding the first used bytes of p, which is freed; null (p kept) on failure.
    static void* copyToNewBlock(void* p, size_t used, size_t oldBytes, size_t bytes) {
        void* d = Alloc::static_allocate(bytes);
        if (d) {
            memcpy(d, p, used);
            Alloc::static_deallocate(p, oldBytes);
        }
        return d;
    }
    __attribute__((noinline, cold)) static void tooLong(size_t total) {
        char line[96];
        snprintf(line, sizeof(line), "stringT: %zu bytes refused, a text holds at most %u", total,
                 static_cast<unsigned>(kMaxSize - 1));
        if (auto report = gStringReport.load())
            report(line);
        else
            fprintf(stderr, "%s\n", line);
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void initEmpty() {
        mData = mBuffer;
        mSize = 0;
        mCapacity = 8;
        memset(mBuffer, 0, sizeof(mBuffer));
    }
    void release() {
        if (mData != mBuffer)
            Alloc::static_deallocate(mData, mCapacity + 1);
        initEmpty();
    }
    // Assign rule: n + 1 <= 8 inline, else a block of exactly n + 1 bytes.
    void assignBytes(const char* text, size_t n) {
        if (n + 1 > 8) {
            mData = static_cast<char*>(Alloc::static_allocate(n + 1));
            mCapacity = static_cast<uint32_t>(n);
        }
        if (n)
            memcpy(mData, text, n);
        mSize = static_cast<uint32_t>(n);
        mData[n] = 0;
    }
    void copyFrom(const stringT& other) {
        if (other.mData == other.mBuffer) {
            memcpy(mBuffer, other.mBuffer, sizeof(mBuffer));
            mSize = other.mSize;
        } else {
            assignBytes(other.mData, other.mSize);
        }
    }
    void moveFrom(stringT& other) {
        if (other.mData == other.mBuffer) {
            memcpy(mBuffer, other.mBuffer, sizeof(mBuffer));
            mSize = other.mSize;
        } else {
            mData = other.mData;
            mSize = other.mSize;
            mCapacity = other.mCapacity;
            other.initEmpty();
        }
    }
    // Moves the text to a block of c + 1 bytes (capacity c); false when c does not fit the capacity field or the
    // allocation fails.
    bool moveToBlock(size_t c) {
        if (c > kMaxSize) {
            tooLong(c);
            return false;
        }
        char* d = biggerBlock(c);
        if (!d)
            return false;
        d[mSize] = 0;
        return true;
    }
    stringT replaceImpl(const stringview& fromV, const stringview& toV, bool all) const {
        stringview from = fromV.resolved(), to = toV.resolved();
        if (from.size == 0)
            return *this;
        stringT r;
        size_t p = 0;
        bool replaced = false;
        while (p <= mSize) {
            const char* q = findBytes(mData + p, mSize - p, from.data, from.size);
            if (!q || (replaced && !all))
                break;
            size_t qi = static_cast<size_t>(q - mData);
            if (qi > p)
                r.appendBytes(mData + p, qi - p);
            if (to.size)
                r.appendBytes(to.data, to.size);
            p = qi + from.size;
            replaced = true;
        }
        if (!replaced)
            return *this;
        if (p < mSize)
            r.appendBytes(mData + p, mSize - p);
        return r;
    }

    char* mData;
    uint32_t mSize;
    uint32_t mCapacity;
    char mBuffer[8];
};

template <typename Alloc> stringT<Alloc> operator+(const char* text, const stringT<Alloc>& s) {
    stringT<Alloc> r(text);
    r.append(s);
    return r;
}

template <typename Alloc> bool operator==(const char* a, const stringT<Alloc>& b) {
    return b == a;
}
template <typename Alloc> bool operator!=(const char* a, const stringT<Alloc>& b) {
    return !(b == a);
}

// String hash of the container kit: h = h * 65599 + byte over the size.
inline size_t hashBytes(const char* text, size_t n) {
    size_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = h * 65599 + static_cast<unsigned char>(text[i]);
    return h;
}

// Hash of engine-string keys in the container kit's maps.
template <typename Alloc> inline size_t hash(const stringT<Alloc>& s) {
    return hashBytes(s.c_str(), s.size());
}

// Concatenations of views (a by its size, b up to its zero when its size is 0).
inline stringT<Qallocator> operator+(const stringT<Qallocator>::stringview& a,
                                     const stringT<Qallocator>::stringview& b) {
    stringT<Qallocator> r;
    stringT<Qallocator>::stringview ra = a.resolved();
    if (ra.size)
        r.appendBytes(ra.data, ra.size);
    if (b.data)
        r.append(b.data, b.size == stringT<Qallocator>::kViewToZero ? 0 : b.size);
    return r;
}
inline stringT<Qallocator> operator+(const stringT<Qallocator>::stringview& a, const stringT<Qallocator>& s) {
    stringT<Qallocator> r;
    stringT<Qallocator>::stringview ra = a.resolved();
    if (ra.size)
        r.appendBytes(ra.data, ra.size);
    r.append(s);
    return r;
}

} // namespace tinystl

using stringT = tinystl::stringT<Qallocator>;
using stringview = stringT::stringview;

template <typename Alloc> struct std::hash<tinystl::stringT<Alloc>> {
    size_t operator()(const tinystl::stringT<Alloc>& s) const { return tinystl::hashBytes(s.c_str(), s.size()); }
};

namespace tovri {
using ::stringT;
using ::stringview;
} // namespace tovri
