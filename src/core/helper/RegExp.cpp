/*
 * Runs the engine's fixed patterns over byte ranges with the renamed QuickJS engine and builds the
 * style sheet text helpers on top. A RegExp compiles once; exec then appends a match's groups to
 * the result and leaves the match end, counted from the start of the searched range, in
 * mLastIndex. Loops move their pointer on by that amount and clear the groups before the next
 * search.
 */
#include "core/helper/RegExp.h"

#include "common/private/UString.h"
#include "core/helper/RegExpEngine.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace bxutil {

namespace {

constexpr int kFlagGlobal = 1;
constexpr int kFlagDotAll = 8;
constexpr int kFlagSticky = 32;
constexpr size_t kCompileStackBudget = 64 * 1024;

stringT rangeText(const char* b, const char* e) {
    return e > b ? stringT(b, (unsigned)(e - b)) : stringT();
}

} // namespace

RegExp::RegExp(const char* pattern, bool global, bool dotAll) {
    if (!pattern) {
        return;
    }
    TwRegExpOpaque limits;
    // The limit lies 64 KiB below this frame, as the stack grows downwards; if that would pass
    // address 0, the 0 stored instead switches the check off.
    const uintptr_t sp = (uintptr_t)__builtin_frame_address(0);
    limits.stackLimit = sp > kCompileStackBudget ? sp - kCompileStackBudget : 0;
    char error[64];
    int len = 0;
    const int flags = (global ? kFlagGlobal : 0) | (dotAll ? kFlagDotAll : 0);
    // A pattern that does not compile leaves mProgram null, so isValid answers false and exec
    // never matches.
    mProgram = tw_lre_compile(&len, error, sizeof(error), pattern, strlen(pattern), flags, &limits);
}

RegExp::~RegExp() {
    if (mProgram) {
        tw_lre_realloc(nullptr, mProgram, 0);
    }
}

bool RegExp::exec(const char* begin, const char* end, MatchResult& result) const {
    if (!mProgram || !begin || !end || end < begin || end - begin > 0x7FFFFFFF) {
        mLastIndex = 0;
        return false;
    }
    const int n = tw_lre_get_capture_count(mProgram);
    uint8_t* small[32];
    // Two pointers, start and end, are kept per group, so up to 16 groups including group 0 fit
    // the stack array and 17 need the heap.
    uint8_t** capture = n * 2 <= 32 ? small : (uint8_t**)malloc(sizeof(uint8_t*) * 2 * n);
    const int rc = tw_lre_exec(capture, mProgram, (const uint8_t*)begin, 0, (int)(end - begin), 0, nullptr);
    bool matched = false;
    if (rc == 1 && capture[0] && capture[1]) {
        matched = true;
        const char* start = (const char*)capture[0];
        mLastIndex = (const char*)capture[1] - begin;
        result.prefix = rangeText(begin, start);
        const size_t first = result.groups.size();
        for (int i = 0; i < n; ++i) {
            const char* b = (const char*)capture[2 * i];
            const char* e = (const char*)capture[2 * i + 1];
            // A group that took no part in the match still gets an empty string, so later groups
            // keep their index.
            result.groups.push_back(b && e ? rangeText(b, e) : stringT());
        }
        const char* name = tw_lre_get_groupnames(mProgram);
        for (int i = 1; name && i < n; ++i) {
            const size_t len = strlen(name);
            if (len > 0) {
                // Names come one after another from group 1 on, zero-terminated and empty for an
                // unnamed group. first shifts the index past groups of earlier matches: with 2
                // already there, group 1 is entry 3.
                result.names.emplace(stringT(name, (unsigned)len), (int)(first + i));
            }
            name += len + 1;
        }
    } else if (tw_lre_get_flags(mProgram) & (kFlagGlobal | kFlagSticky)) {
        mLastIndex = 0;
    }
    if (capture != small) {
        free(capture);
    }
    return matched;
}

bool regexSearch(const char* begin, const char* end, MatchResult& result, const RegExp& re) {
    return re.exec(begin, end, result);
}

bool regexMatch(const stringT& text, MatchResult& result, const RegExp& re) {
    return re.exec(text.c_str(), text.c_str() + text.size(), result);
}

stringT regexReplace(const char* text, const RegExp& re, const char* replacement) {
    stringT result;
    if (!text) {
        return result;
    }
    const char* p = text;
    const char* end = text + strlen(text);
    MatchResult match;
    while (p <= end && re.exec(p, end, match)) {
        result.append(match.prefix);
        result.append(replacement, 0);
        const int64_t advance = re.getLastIndex();
        if (advance <= 0) {
            // An empty match at p would never advance: keep one byte and go on behind it.
            if (p == end) {
                p = end + 1;
                break;
            }
            result.append(p, 1);
            ++p;
        } else {
            p += advance;
        }
        match.groups.clear();
        match.names.clear();
    }
    if (p < end) {
        result.append(p, (unsigned)(end - p));
    }
    return result;
}

} // namespace bxutil

namespace tovri {

// Gives what regexReplace with "/\*(.*?)\*/" (global, dot-all) and "" gives, in linear time: the backtracking
// engine would rescan the rest of the text from every unclosed "/*", which page style sheets can abuse.
void removeComment(stringT& text) {
    const std::string_view all(text.c_str(), strlen(text.c_str()));
    stringT out;
    size_t pos = 0;
    for (;;) {
        const size_t open = all.find("/*", pos);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = all.find("*/", open + 2);
        if (close == std::string_view::npos) {
            break; // no later "/*" can be closed either
        }
        if (open > pos) { // a length of 0 would append up to the terminating zero
            out.append(all.data() + pos, unsigned(open - pos));
        }
        pos = close + 2;
    }
    if (pos == 0 && all.size() == text.size()) {
        return;
    }
    if (all.size() > pos) {
        out.append(all.data() + pos, unsigned(all.size() - pos));
    }
    text = out;
}

stringT stringEscapeUncode(const stringT& text) {
    // One per thread, because exec writes mLastIndex even on a const RegExp.
    thread_local const bxutil::RegExp sEscape("\\\\[0-9a-fA-F]{1,6}[ ]?", false, false);
    stringT out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    bxutil::MatchResult match;
    while (p < end && bxutil::regexSearch(p, end, match, sEscape)) {
        out.append(match.prefix);
        const stringT& whole = match.groups.back();
        // For "\e9 " the + 1 skips the backslash and strtol stops at the space, giving 0xE9; six
        // digits at most keep the value within 0xFFFFFF.
        const unsigned codePoint = (unsigned)strtol(whole.c_str() + 1, nullptr, 16);
        bxutil::appendUtf8(out, codePoint);
        p += sEscape.getLastIndex();
        match.groups.clear();
    }
    if (p < end) {
        out.append(p, (unsigned)(end - p));
    }
    return out;
}

} // namespace tovri
