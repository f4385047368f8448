#pragma once
// Time, path, file, splitting and number helpers over the base kit.

#include "common/private/stringT.h"

#include <cstdint>
#include <vector>

namespace bx {
struct AllocatorI;
}

namespace bxutil {

using stringview = ::stringview;
using StringViewList = std::vector<stringview, TwAllocator<stringview>>;

// Time on the high-resolution counter. Seconds follow the test clock while one is set (transitions, double presses
// and caret blinks read them, so a host on a test clock drives them all); milliseconds always come from the counter,
// since they bound the work done in one tick.
double getTimeInSecond();
double getTime();
double getTimeInMiniSecond();
// Seconds since the first call of this function in the process (the engine time base).
float getTimeFromStart();
namespace testhook {
// Tests and the headless host: the engine clock and the counter seconds answer seconds until cleared.
void setTimeFromStart(float seconds);
void clearTimeFromStart();
} // namespace testhook
// Local time as "%04d-%02d-%02d %02d:%02d:%02d.%03d"; the argument is not used.
stringT getTimeString(long unused = 0);

// Paths and files.
stringT getCurrentModulePath();
stringT getMainModulePath();
stringT getWorkPath();
// length 0 means up to the terminating zero.
stringT normalizeFilePath(const char* path, int length = 0);
// From the first '.' to the end, the dot included; empty without a dot.
stringT getFileExt(const stringT& path);
// Appends directory/name of every regular file whose name ends with one of the ';'-separated suffixes.
template <typename Vec> void enumFilesFromPath(const stringT& suffixes, const stringT& directory, Vec& out);
void enumFilesFromPathImpl(const stringT& suffixes, const stringT& directory, void (*add)(void*, const stringT&),
                           void* ctx);

// Views into text: each piece before an occurrence of separator (empty ones too); the rest after the last
// occurrence only when not empty.
template <typename Vec> void splitString(const stringview& text, Vec& out, const stringview& separator);
StringViewList splitString(const stringview& text, const stringview& separator);
template <typename Vec> stringT join(const Vec& items, const stringview& separator) {
    return stringT::joinView(items, separator);
}
stringT replaceAll(const stringT& text, const stringview& from, const stringview& to);

// Truncation toward zero held to the int range; NaN gives 0 (for coordinates from hosts and pages).
inline int truncToInt(float v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// Process-wide allocator of the base kit's interface over the engine entry points.
bx::AllocatorI* getDefaultAllocator();

template <typename Vec> void splitString(const stringview& textIn, Vec& out, const stringview& separatorIn) {
    stringview text = textIn.resolved();
    stringview sep = separatorIn.resolved();
    if (text.size == 0 || sep.size == 0)
        return;
    uint32_t p = 0;
    for (;;) {
        const char* q = stringT::findBytes(text.data + p, text.size - p, sep.data, sep.size);
        if (!q)
            break;
        uint32_t qi = static_cast<uint32_t>(q - text.data);
        out.push_back(stringview(text.data + p, qi - p));
        p = qi + sep.size;
    }
    if (p < text.size)
        out.push_back(stringview(text.data + p, text.size - p));
}

template <typename Vec> void enumFilesFromPath(const stringT& suffixes, const stringT& directory, Vec& out) {
    enumFilesFromPathImpl(
        suffixes, directory, [](void* ctx, const stringT& path) { static_cast<Vec*>(ctx)->push_back(path); }, &out);
}

} // namespace bxutil
