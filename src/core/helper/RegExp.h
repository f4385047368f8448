#pragma once
// Regular expressions for the engine's fixed patterns, on the script engine's regex library.
// Not shared between threads: each thread compiles its own.

#include "common/private/Memory.h"
#include "common/private/StringHash.h"
#include "common/private/stringT.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bxutil {

struct MatchResult {
    stringT prefix;                                    // text from the search start to the match
    std::vector<stringT, TwAllocator<stringT>> groups; // group 0 and each capture group, appended per match
    std::unordered_map<stringT, int, StringHash, std::equal_to<stringT>, TwAllocator<std::pair<const stringT, int>>>
        names; // group name -> index into groups (the first index wins)
};

class RegExp {
public:
    RegExp(const char* pattern, bool global = false, bool dotAll = false);
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // First match anywhere in [begin, end); appends the groups to result (it is not cleared).
    bool exec(const char* begin, const char* end, MatchResult& result) const;

    bool isValid() const { return mProgram != nullptr; }
    // After a match, the end of the match measured from the start of the searched text.
    int64_t getLastIndex() const { return mLastIndex; }
    void setLastIndex(int64_t index) { mLastIndex = index; }

private:
    uint8_t* mProgram = nullptr;
    mutable int64_t mLastIndex = 0;
};

bool regexSearch(const char* begin, const char* end, MatchResult& result, const RegExp& re);
// The first match anywhere in text (not a whole-text match).
bool regexMatch(const stringT& text, MatchResult& result, const RegExp& re);
// Every match replaced by the literal replacement (null: empty).
stringT regexReplace(const char* text, const RegExp& re, const char* replacement);

} // namespace bxutil

namespace tovri {

// Removes every "/* ... */" comment, also across line ends.
void removeComment(stringT& text);
// Decodes CSS hex escapes ("\e9 " -> U+00E9); a backslash not followed by a hex digit stays.
stringT stringEscapeUncode(const stringT& text);

} // namespace tovri
