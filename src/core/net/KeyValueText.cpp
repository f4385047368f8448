/*
 * Converts between a map and text that holds one entry per line, with a bar between key and value.
 * Two readers split lines the same way but differ in strictness: the general one accepts an
 * unterminated last line and keeps empty values, while the index one rejects such a line and takes
 * an empty value as a removal. Both add to the caller's map, so entries already there stay unless
 * a line names their key.
 */
#include "core/net/KeyValueText.h"

#include <cstring>

namespace tovri {

stringT asciiUpper(const stringT& text) {
    stringT out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

void parseKeyValueText(const char* data, size_t size, KVMap::Map& map, bool upperKeys) {
    if (!data)
        return;
    const char* p = data;
    const char* end = data + size;
    // The bound includes end, so empty text, or text ending in a newline, gets a pass over an
    // empty line, which has no bar and stores nothing.
    while (p <= end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* bar = static_cast<const char*>(memchr(p, '|', size_t(lineEnd - p)));
        if (bar) {
            const char* valueStart = bar + 1;
            // A second bar ends the value: "a|b|c" gives key A, with upperKeys set, and value b.
            const char* bar2 = static_cast<const char*>(memchr(valueStart, '|', size_t(lineEnd - valueStart)));
            const char* valueEnd = bar2 ? bar2 : lineEnd;
            stringT key(p, unsigned(bar - p));
            for (char& c : key)
                if (upperKeys && c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
            map[key] = stringT(valueStart, unsigned(valueEnd - valueStart));
        }
        if (!nl)
            break;
        p = nl + 1;
    }
}

void appendKeyValueLine(stringT& out, const stringT& key, const stringT& value) {
    out.append(key);
    out.push_back('|');
    out.append(value);
    out.push_back('\n');
}

stringT formatKeyValueText(const KVMap::Map& map) {
    stringT out;
    size_t bytes = 0;
    // The 2 counts the bar and the newline: key "ab" with value "c" takes 2 + 1 + 2 = 5 bytes.
    for (const auto& kv : map)
        bytes += kv.first.size() + kv.second.size() + 2;
    out.reserve(bytes);
    for (const auto& kv : map)
        appendKeyValueLine(out, kv.first, kv.second);
    return out;
}

size_t parseIndexText(const char* data, size_t size, KVMap::Map& map, bool* damaged) {
    size_t lines = 0;
    bool bad = false;
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        if (!nl) {
            bad = true; // a line torn by a crash
            break;
        }
        // Skipped lines count too, but a torn tail does not.
        ++lines;
        const char* bar = static_cast<const char*>(memchr(p, '|', size_t(nl - p)));
        if (!bar || bar == p || memchr(p, '\0', size_t(nl - p))) {
            bad = true;
        } else {
            const char* valueEnd = static_cast<const char*>(memchr(bar + 1, '|', size_t(nl - bar - 1)));
            if (!valueEnd)
                valueEnd = nl;
            const stringT key = asciiUpper(stringT(p, unsigned(bar - p)));
            // Lines apply in order, so "k|v" followed by "k|" leaves no entry K, and a later "k|w"
            // brings it back.
            if (valueEnd == bar + 1)
                map.erase(key); // a removal
            else
                map[key] = stringT(bar + 1, unsigned(valueEnd - bar - 1));
        }
        p = nl + 1;
    }
    if (damaged)
        *damaged = bad;
    return lines;
}

} // namespace tovri
