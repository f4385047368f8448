#pragma once

#include <cstdint>

namespace bx {

// A borrowed run of bytes; owns nothing. A null pointer is the empty text.
class StringView {
public:
    StringView() = default;
    StringView(const char* ptr); // up to the terminating zero; null: empty
    StringView(const char* ptr, int32_t len) : mPtr(ptr), mLen(ptr == nullptr || len < 0 ? 0 : len) {}
    StringView(const char* ptr, const char* term) : StringView(ptr, int32_t(term - ptr)) {}

    const char* getPtr() const { return mPtr; }
    const char* getTerm() const { return mPtr + mLen; }
    int32_t getLength() const { return mLen; }
    bool isEmpty() const { return mLen == 0; }
    void clear() {
        mPtr = nullptr;
        mLen = 0;
    }

private:
    const char* mPtr = nullptr;
    int32_t mLen = 0;
};

bool operator==(const StringView& a, const StringView& b);
inline bool operator!=(const StringView& a, const StringView& b) {
    return !(a == b);
}

// First occurrence of find in str, byte for byte and case-sensitive; null when absent.
// An empty find is found at the start.
const char* strFind(const char* str, int32_t strLen, const char* find, int32_t findLen);
// The occurrence as a view; a view with a null pointer when absent.
StringView strFind(const StringView& str, const StringView& find);
// First occurrence of a byte; null when absent.
const char* strFind(const StringView& str, char ch);

// Text conversions. Numbers skip leading blanks and read an optional sign, digits, an optional
// fraction and exponent (floats; an integer stops at the "."), stopping at the first other byte;
// a text without digits reads as 0. They always answer true. A boolean is true when the first byte
// is 't', 'T' or '1'; it answers false for an empty text.
bool fromString(bool* out, const StringView& str);
bool fromString(float* out, const StringView& str);
bool fromString(double* out, const StringView& str);
bool fromString(int32_t* out, const StringView& str);
bool fromString(uint32_t* out, const StringView& str);

// Writes the value with a terminating zero; answers the length, or -1 when it does not fit.
int32_t toString(char* out, int32_t max, bool value);
int32_t toString(char* out, int32_t max, double value);
int32_t toString(char* out, int32_t max, int32_t value);
int32_t toString(char* out, int32_t max, uint32_t value);

} // namespace bx
