#include "bx/string.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bx {

StringView::StringView(const char* ptr) : mPtr(ptr), mLen(ptr == nullptr ? 0 : int32_t(strlen(ptr))) {}

bool operator==(const StringView& a, const StringView& b) {
    return a.getLength() == b.getLength() &&
           (a.getLength() == 0 || memcmp(a.getPtr(), b.getPtr(), size_t(a.getLength())) == 0);
}

const char* strFind(const char* str, int32_t strLen, const char* find, int32_t findLen) {
    if (findLen <= 0) {
        return str;
    }
    if (str == nullptr || strLen < findLen) {
        return nullptr;
    }
    const void* hit = memmem(str, size_t(strLen), find, size_t(findLen));
    return static_cast<const char*>(hit);
}

StringView strFind(const StringView& str, const StringView& find) {
    const char* hit = strFind(str.getPtr(), str.getLength(), find.getPtr(), find.getLength());
    return hit == nullptr ? StringView() : StringView(hit, find.getLength());
}

const char* strFind(const StringView& str, char ch) {
    if (str.isEmpty()) {
        return nullptr;
    }
    return static_cast<const char*>(memchr(str.getPtr(), ch, size_t(str.getLength())));
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips blanks and a sign; answers whether the number is negative.
const char* skipBlanksAndSign(const char* p, const char* end, bool* negative) {
    while (p < end && isBlank(*p)) {
        ++p;
    }
    *negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        *negative = *p == '-';
        ++p;
    }
    return p;
}

void parseDouble(double* out, const StringView& str) {
    *out = 0.0;
    const char* end = str.getTerm();
    bool negative;
    const char* start = skipBlanksAndSign(str.getPtr(), end, &negative);
    const char* p = start;
    int digits = 0;
    while (p < end && isDigit(*p)) {
        ++p;
        ++digits;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) {
        return;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) {
            ++q;
        }
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q)) {
                ++q;
            }
            p = q;
        }
    }
    double value = 0.0;
    std::from_chars_result res = std::from_chars(start, p, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Only a non-zero mantissa overflows: a negative exponent gives 0, a positive one infinity.
        const char* e = start;
        while (e < p && *e != 'e' && *e != 'E') {
            ++e;
        }
        value = (e + 1 < p && e[1] == '-') ? 0.0 : HUGE_VAL;
    }
    *out = negative ? -value : value;
}

void parseInt(int64_t* out, const StringView& str, int64_t lo, int64_t hi) {
    *out = 0;
    const char* end = str.getTerm();
    bool negative;
    const char* p = skipBlanksAndSign(str.getPtr(), end, &negative);
    if (p >= end || !isDigit(*p)) {
        return;
    }
    int64_t value = 0;
    for (; p < end && isDigit(*p); ++p) {
        if (value <= hi) {
            value = value * 10 + (*p - '0');
        }
    }
    value = negative ? -value : value;
    *out = value < lo ? lo : (value > hi ? hi : value);
}

} // namespace

bool fromString(bool* out, const StringView& str) {
    const char c = str.isEmpty() ? '\0' : str.getPtr()[0];
    *out = c == 't' || c == 'T' || c == '1';
    return !str.isEmpty();
}

// Numbers always report success: a text without digits reads as 0.
bool fromString(float* out, const StringView& str) {
    double value;
    parseDouble(&value, str);
    *out = float(value);
    return true;
}

bool fromString(double* out, const StringView& str) {
    parseDouble(out, str);
    return true;
}

bool fromString(int32_t* out, const StringView& str) {
    int64_t value;
    parseInt(&value, str, INT32_MIN, INT32_MAX);
    *out = int32_t(value);
    return true;
}

bool fromString(uint32_t* out, const StringView& str) {
    int64_t value;
    parseInt(&value, str, 0, UINT32_MAX);
    *out = uint32_t(value);
    return true;
}

namespace {
int32_t finish(int written, int32_t max) {
    return written < 0 || written >= max ? -1 : written;
}
} // namespace

int32_t toString(char* out, int32_t max, bool value) {
    return finish(snprintf(out, size_t(max), "%s", value ? "true" : "false"), max);
}

int32_t toString(char* out, int32_t max, double value) {
    return finish(snprintf(out, size_t(max), "%g", value), max);
}

int32_t toString(char* out, int32_t max, int32_t value) {
    return finish(snprintf(out, size_t(max), "%d", value), max);
}

int32_t toString(char* out, int32_t max, uint32_t value) {
    return finish(snprintf(out, size_t(max), "%u", value), max);
}

} // namespace bx
