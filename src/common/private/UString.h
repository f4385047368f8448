#pragma once
// Zero-terminated UTF-32 strings and the lenient UTF-8 <-> UTF-32 converters.

#include "common/private/Memory.h"
#include "common/private/stringT.h"

#include <cstddef>
#include <vector>

namespace bxutil {

// Code points followed by one 0 entry; length() excludes that terminator.
class UString {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    UString() : mData(1, 0u) {}
    UString(const unsigned* codePoints, size_t count);

    size_t length() const { return mData.size() - 1; }
    size_t size() const { return mData.size() - 1; }
    bool empty() const { return mData.size() == 1; }
    const unsigned* c_str() const { return mData.data(); }
    const unsigned* data() const { return mData.data(); }
    unsigned operator[](size_t i) const { return mData[i]; }
    unsigned& operator[](size_t i) { return mData[i]; }
    const unsigned* begin() const { return mData.data(); }
    const unsigned* end() const { return mData.data() + length(); }

    // Inserts before the terminator.
    void push_back(unsigned codePoint);
    void append(const UString& other);
    void clear() { mData.assign(1, 0u); }
    void reserve(size_t n) { mData.reserve(n + 1); }

    // At most len code points from pos (fewer when a 0 comes first); len npos means to the end.
    UString substr(size_t pos, size_t len = npos) const;

    bool operator==(const UString& o) const { return mData == o.mData; }
    bool operator!=(const UString& o) const { return mData != o.mData; }

    // The array with its terminator, for code that stores into it directly.
    std::vector<unsigned, TwAllocator<unsigned>>& raw() { return mData; }
    const std::vector<unsigned, TwAllocator<unsigned>>& raw() const { return mData; }

private:
    std::vector<unsigned, TwAllocator<unsigned>> mData;
};

// Reads zero-terminated UTF-8 one code point at a time (leniently: bad lead bytes give "?", continuation bytes
// are not checked), without a copy of the text.
class Utf8Reader {
public:
    explicit Utf8Reader(const char* text) : mPos((const unsigned char*)(text ? text : "")) {}

    // The code point at the read position, advancing past it; 0 at the end (without advancing).
    unsigned getChar();

private:
    const unsigned char* mPos;
};

// Decodes zero-terminated UTF-8 into code points, as Utf8Reader reads them.
class Utf8ToUtf32 {
public:
    explicit Utf8ToUtf32(const char* text);

    // The code point at the read position, advancing past it; 0 at the end (without advancing).
    unsigned getChar() { return mReader.getChar(); }

    const UString& str() const { return mCodePoints; }
    operator const UString&() const { return mCodePoints; }
    const unsigned* c_str() const { return mCodePoints.c_str(); }
    size_t length() const { return mCodePoints.length(); }

private:
    Utf8Reader mReader;
    UString mCodePoints;
};

// Encodes code points up to the first 0; surrogates and values above 0x10FFFF are skipped.
class Utf32ToUtf8 : public stringT {
public:
    explicit Utf32ToUtf8(const unsigned* codePoints);
    explicit Utf32ToUtf8(const UString& codePoints);

    const stringT& str() const { return *this; }
};

// Outside text (from the host or a page) as well-formed UTF-8: every byte that does not begin a complete,
// shortest-form sequence of a scalar value (no surrogates, nothing above 0x10FFFF) becomes one U+FFFD, and the
// text ends at the first 0 byte or after length bytes. Well-formed text comes back unchanged.
stringT validUtf8(const char* text, size_t length);
inline stringT validUtf8(const stringT& text) {
    return validUtf8(text.c_str(), text.size());
}
// The number of code points of well-formed UTF-8 (the bytes that do not continue a sequence).
size_t utf8Length(const char* text, size_t length);

// Appends the UTF-8 form of one code point; answers false (nothing appended) for 0, surrogates and
// values above 0x10FFFF.
bool appendUtf8(stringT& out, unsigned codePoint);

} // namespace bxutil
