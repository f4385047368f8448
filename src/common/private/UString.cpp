/*
 * Converts between zero-terminated UTF-8 and UTF-32 and checks UTF-8 that comes from elsewhere.
 * UString keeps one 0 entry at the end of its array, and its edits rely on that entry being there.
 * Decoding runs leniently through Utf8Reader into a UString, while encoding goes through
 * appendUtf8, which refuses what is not a scalar value. validUtf8 is the strict path: sequenceAt
 * judges the bytes at each position and failures are replaced.
 */
#include "common/private/UString.h"

#include "bx/debug.h"

namespace bxutil {

// mData starts without the usual terminator, so the one pushed at the end is the only one added. A
// null codePoints gives an empty string whatever count says.
UString::UString(const unsigned* codePoints, size_t count) : mData() {
    mData.reserve(count + 1);
    if (codePoints) {
        mData.assign(codePoints, codePoints + count);
    }
    mData.push_back(0u);
}

void UString::push_back(unsigned codePoint) {
    // The old terminator's slot takes the new code point, then a fresh terminator follows.
    mData.back() = codePoint;
    mData.push_back(0u);
}

void UString::append(const UString& other) {
    // Our terminator must go first, or it would end up in the middle; the inserted range brings
    // the other string's own.
    mData.pop_back();
    mData.insert(mData.end(), other.mData.begin(), other.mData.end());
}

UString UString::substr(size_t pos, size_t len) const {
    UString r;
    const size_t n = length();
    if (pos >= n || len == 0) {
        return r;
    }
    // Comparing i - pos with len avoids pos + len, which could wrap for a large len.
    for (size_t i = pos; i < n && (len == npos || i - pos < len) && mData[i] != 0; ++i) {
        r.push_back(mData[i]);
    }
    return r;
}

Utf8ToUtf32::Utf8ToUtf32(const char* text) : mReader(text) {
    // The first 0 from getChar ends the loop, be it the terminator or bytes such as C0 80 that
    // decode to 0.
    for (unsigned c = getChar(); c != 0; c = getChar()) {
        auto& raw = mCodePoints.raw();
        // push_back overwrites the last entry, so that entry has to be the terminator.
        if (raw.empty() || raw.back() != 0) {
            bx::debugBreak();
        }
        mCodePoints.push_back(c);
    }
}

unsigned Utf8Reader::getChar() {
    const unsigned b0 = mPos[0];
    if (b0 == 0) {
        return 0;
    }
    if (b0 < 0x80) {
        ++mPos;
        return b0;
    }
    int extra;
    unsigned value;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        value = b0 & 0x07;
    } else {
        ++mPos; // a continuation byte or 0xF8..0xFF cannot start a sequence
        return 63;
    }
    ++mPos;
    // Bits of the missing bytes stay 0: a truncated sequence keeps its position on the terminator.
    value <<= 6 * extra;
    // For E2 82 AC the lead leaves 0x2000, then 0x82 adds 0x80 and 0xAC adds 0x2C, giving 0x20AC.
    // Stopping on a 0 byte without passing it lets the next call report the end.
    for (int i = extra - 1; i >= 0; --i) {
        const unsigned b = mPos[0];
        if (b == 0) {
            break;
        }
        value |= (b & 0x3F) << (6 * i);
        ++mPos;
    }
    return value;
}

bool appendUtf8(stringT& out, unsigned c) {
    char bytes[4];
    unsigned n;
    if (c == 0) {
        return false;
    } else if (c < 0x80) {
        bytes[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = (char)(0xC0 | (c >> 6));
        bytes[1] = (char)(0x80 | (c & 0x3F));
        // Surrogates have to be ruled out before the three-byte branch, whose range includes them.
        // As an example of that branch, 0x20AC becomes E2 82 AC.
        n = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    } else if (c < 0x10000) {
        bytes[0] = (char)(0xE0 | (c >> 12));
        bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else if (c <= 0x10FFFF) {
        bytes[0] = (char)(0xF0 | (c >> 18));
        bytes[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    } else {
        return false;
    }
    out.append(bytes, n);
    return true;
}

namespace {

// The length of the well-formed sequence at p (at most n bytes there), or 0 when none starts there.
size_t sequenceAt(const unsigned char* p, size_t n) {
    const unsigned b0 = p[0];
    if (b0 < 0x80)
        return 1;
    size_t len;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    // C0 and C1 could only start overlong forms, and F5 and up would exceed 0x10FFFF, so they fall
    // through to 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; // nothing above 0x10FFFF
    } else {
        return 0;
    }
    // The length test comes first so that no byte beyond the n available is read.
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return len;
}

} // namespace

stringT validUtf8(const char* text, size_t length) {
    stringT out;
    if (!text)
        return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    while (n < length && p[n] != 0)
        ++n;
    // Enough for well-formed text; a replaced byte takes three, so out may grow past this.
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const size_t len = sequenceAt(p + i, n - i);
        if (len == 0) {
            out.append("\xEF\xBF\xBD", 3u);
            // Only one byte is skipped, so the next is judged afresh: E2 82 41 gives two U+FFFD
            // and then 'A'.
            ++i;
            continue;
        }
        out.append(text + i, unsigned(len));
        i += len;
    }
    return out;
}

size_t utf8Length(const char* text, size_t length) {
    size_t count = 0;
    if (!text)
        return 0;
    // Counts over the full length, without stopping at a 0 byte.
    for (size_t i = 0; i < length; ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

Utf32ToUtf8::Utf32ToUtf8(const unsigned* codePoints) {
    if (!codePoints) {
        return;
    }
    for (const unsigned* p = codePoints; *p; ++p) {
        // The false answer for an unencodable value is ignored, which drops that value and carries
        // on.
        appendUtf8(*this, *p);
    }
}

// Goes by the terminator rather than length(), so entries after an embedded 0 are not encoded.
Utf32ToUtf8::Utf32ToUtf8(const UString& codePoints) : Utf32ToUtf8(codePoints.c_str()) {}

} // namespace bxutil
