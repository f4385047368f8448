/*
 * Small text parsers, environment lookups and rounding helpers that keep no state between calls.
 * Bad or empty input gives a fallback, 0, -1 or no tokens instead of an error. The tokenizer works
 * from left to right: findDelimiter jumps to the next byte that matters, groupEnd steps over a
 * bracketed or quoted region, and splitStringImpl hands the pieces to a callback together with the
 * caller's context pointer.
 */
#include "common/private/TextHelper.h"

#include "bx/os.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tovri {

stringT hf_getEnv(const char* name) {
    if (!name)
        return stringT();
    // size goes in as the buffer's capacity and then serves as the length of the value, so the
    // result is built without looking for a terminator.
    char buf[4096];
    uint32_t size = sizeof(buf);
    if (!bx::getEnv(buf, &size, bx::StringView(name)) || size == 0)
        return stringT();
    return stringT(buf, size);
}

bool hf_getEnvBool(const char* name, bool fallback) {
    stringT v = hf_getEnv(name);
    // Unset and set-but-empty look alike here. Other text, such as 'TRUE' or '1', answers false
    // even when fallback is true.
    if (v.empty())
        return fallback;
    return v == "true";
}

float hf_strtof(const char* text, void*) {
    if (!text)
        return 0.0f;
    // The sign may stand anywhere in text. strtol stops at the first byte that is no digit, so
    // '12.5%' gives 0.12.
    if (strchr(text, '%'))
        return static_cast<float>(strtol(text, nullptr, 10)) / 100.0f;
    return strtof(text, nullptr);
}

int findCloseBracket(const stringT& text, int start, char open, char close) {
    if (start < 0 || static_cast<uint32_t>(start) >= text.size())
        return -1;
    int depth = 0;
    for (uint32_t i = static_cast<uint32_t>(start); i < text.size(); ++i) {
        char c = text[i];
        if (c == open) {
            ++depth;
        } else if (c == close) {
            // In '(a(b)c)' from 0, the close at 4 only lowers depth from 2 to 1; the one at 6
            // finds depth 1 and is the answer.
            if (depth == 1)
                return static_cast<int>(i);
            --depth;
        }
    }
    return -1;
}

int valueIndex(const stringT& value, const stringT& list, int notFound, char separator) {
    if (value.empty() || list.empty() || separator == 0)
        return notFound;
    const char* p = list.c_str();
    const char* end = p + list.size();
    int index = 0;
    while (p < end) {
        const char* q = static_cast<const char*>(memchr(p, separator, static_cast<size_t>(end - p)));
        if (!q)
            q = end;
        size_t n = static_cast<size_t>(q - p);
        // Comparing lengths first keeps a mere prefix from matching and bounds the memcmp.
        if (n == value.size() && memcmp(p, value.c_str(), n) == 0)
            return index;
        // Empty items count as well: in 'a;;b' the value 'b' has index 2.
        ++index;
        p = q + 1;
    }
    return notFound;
}

bool valueInList(const stringT& value, const stringT& list, char separator) {
    return valueIndex(value, list, -1, separator) != -1;
}

namespace {

// End of the group that opens at text[p]: the matching bracket, or the next same byte; -1 when none.
int groupEnd(const char* text, int size, int p) {
    char open = text[p];
    char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open;
    // An opener without a distinct partner, such as a quote, cannot nest, so the next same byte
    // ends the group.
    if (close == open) {
        const void* q = memchr(text + p + 1, open, static_cast<size_t>(size - p - 1));
        return q ? static_cast<int>(static_cast<const char*>(q) - text) : -1;
    }
    int depth = 0;
    for (int i = p; i < size; ++i) {
        if (text[i] == open) {
            ++depth;
        } else if (text[i] == close) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

int findDelimiter(const char* text, int size, int from, const stringT& d) {
    for (int i = from; i < size; ++i)
        if (text[i] && memchr(d.c_str(), text[i], d.size()))
            return i;
    return -1;
}

} // namespace

void splitStringImpl(const stringT& text, void (*add)(void*, const char*, unsigned), void* ctx,
                     const stringT& separators, const stringT& keptSeparators, const stringT& groupOpeners) {
    // With neither kind of separator nothing is added, not even the whole text as one token.
    if (text.empty() || (separators.empty() && keptSeparators.empty()))
        return;
    // One search covers all three sets; which set the byte found belongs to is tested afterwards,
    // openers first.
    stringT d = separators + keptSeparators + groupOpeners;
    const char* s = text.c_str();
    int size = static_cast<int>(text.size());
    int b = 0;
    int p = findDelimiter(s, size, 0, d);
    for (;;) {
        bool last = p < 0;
        // A group stays inside the current token, since b does not move. With ',' and ' ' as
        // separators and '(' as opener, 'a,f(b,c) d' gives 'a', 'f(b,c)' and 'd'.
        while (!last && groupOpeners.find(s[p]) != stringT::npos) {
            int e = groupEnd(s, size, p);
            if (e < 0) {
                // An unclosed group takes the rest of the text into the current token.
                last = true;
                break;
            }
            p = findDelimiter(s, size, e + 1, d);
            last = p < 0;
        }
        int tokenEnd = last ? size : p;
        if (tokenEnd > b)
            add(ctx, s + b, static_cast<unsigned>(tokenEnd - b));
        if (last)
            return;
        if (keptSeparators.find(s[p]) != stringT::npos)
            add(ctx, s + p, 1);
        b = p + 1;
        if (b >= size)
            return;
        p = findDelimiter(s, size, b, d);
    }
}

// NaN gives 0; values beyond the int range clamp to its ends (converting them is undefined).
int roundF(float x) {
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    // The cast truncates toward zero, so a negative x has a dropped fraction of 0 or less and is
    // never adjusted: 2.5 gives 3, -2.7 gives -2.
    int t = static_cast<int>(x);
    return (x - static_cast<float>(t) >= 0.5f) ? t + 1 : t;
}

int roundD(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0) // from here rounding up would pass INT_MAX
        return INT_MAX;
    if (x <= -2147483648.0)
        return INT_MIN;
    int t = static_cast<int>(x);
    return (x - static_cast<double>(t) >= 0.5) ? t + 1 : t;
}

} // namespace tovri
