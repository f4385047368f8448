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
    while (p <= end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* bar = static_cast<const char*>(memchr(p, '|', size_t(lineEnd - p)));
        if (bar) {
            const char* valueStart = bar + 1;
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
    for (const auto& kv : map)
        bytes += kv.first.size() + kv.second.size() + 2;
    out.reserve(bytes);
    for (const auto& kv : map)
        appendKeyValueLine(out, kv.first, kv.second);
    return out;
}

} // namespace tovri
