#pragma once

#include <cstdint>

namespace bx {

// Outcome of a file operation: ok, or a code (an errno value) and a short message.
class Error {
public:
    void reset() {
        mCode = 0;
        mMessage = "";
    }
    void set(int32_t code, const char* message) {
        mCode = code;
        mMessage = message;
    }
    bool isOk() const { return mCode == 0; }
    int32_t get() const { return mCode; }
    const char* getMessage() const { return mMessage; }

private:
    int32_t mCode = 0;
    const char* mMessage = "";
};

} // namespace bx
