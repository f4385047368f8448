#pragma once
// Response header lines of outside bytes: the input is cut into lines after each LF (as curl hands them over, CR LF
// kept) and each line split into name and value; the parts must lie inside the line where the rules put them. The
// answer mixes the table the lines build (last value wins) so that a replay can check it; a broken rule aborts.

#include "core/net/CorsRules.h"
#include "core/net/HttpHeaderLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace twfuzz {

inline size_t httpHeaderFuzzOne(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::map<std::string, std::string> table;
    size_t lines = 0;
    for (size_t at = 0; at < size;) {
        const void* lf = std::memchr(text + at, '\n', size - at);
        const size_t end = lf ? size_t(static_cast<const char*>(lf) - text) + 1 : size;
        const char* line = text + at;
        const size_t n = end - at;
        at = end;
        ++lines;

        tovri::net::HttpHeaderLine h;
        const bool split = tovri::net::splitHttpHeaderLine(line, n, h);
        const void* colon = std::memchr(line, ':', n);
        if (split != (colon != nullptr))
            std::abort();
        if (!split) {
            if (!h.name.empty() || !h.value.empty())
                std::abort();
            continue;
        }
        const size_t p = size_t(static_cast<const char*>(colon) - line);
        if (h.name.data() != line || h.name.size() != p)
            std::abort();
        if (p + 2 > n) {
            if (!h.value.empty())
                std::abort();
        } else {
            const size_t rest = n - (p + 2);
            if (h.value.data() != line + p + 2 || h.value.size() > rest)
                std::abort();
            if (h.value.find("\r\n") != std::string_view::npos)
                std::abort();
            // Cut only at a CR LF.
            if (h.value.size() < rest && !(h.value.data()[h.value.size()] == '\r' && h.value.size() + 1 < rest &&
                                           h.value.data()[h.value.size() + 1] == '\n'))
                std::abort();
        }
        table[std::string(h.name)] = std::string(h.value);
        // The cross-origin answers read from the same values: "*" allows every item, anything else only the
        // items it names, never the empty one.
        if (!h.name.empty()) {
            const bool star = tovri::net::corsListHas(h.value, ",", false); // no part holds a comma: only "*" matches
            if (star && !tovri::net::corsListHas(h.value, h.name, false))
                std::abort();
            if (!star && tovri::net::corsListHas(h.value, h.name, true) && h.value.size() < h.name.size())
                std::abort();
            const std::string_view trimmed = tovri::net::corsTrim(h.value);
            if (tovri::net::corsAllowsOrigin(h.value, h.name) && trimmed != "*" && trimmed != h.name)
                std::abort();
            if (tovri::net::corsListHas(h.value, std::string_view(), true))
                std::abort();
        }
    }
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    for (const auto& [name, value] : table) {
        for (unsigned char c : name)
            mix(c);
        mix(0x100);
        for (unsigned char c : value)
            mix(c);
        mix(0x200);
    }
    return size_t(hash % 1000000007ull) + lines;
}

} // namespace twfuzz
