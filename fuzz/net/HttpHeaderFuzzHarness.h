#pragma once
// Response header lines of outside bytes: the input is cut into lines after each LF (as curl hands them over, CR LF
// kept) and each line split into name and value; the parts must lie inside the line where the rules put them. The
// answer mixes the table the lines build (last value wins) so that a replay can check it; a broken rule aborts. The
// same names and values are also held to the rules of a page's request headers.

#include "core/net/CorsRules.h"
#include "core/net/HttpHeaderLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace twfuzz {

// The rules a page's request header is held to, over the same bytes as a name and a value: a token name and a
// trimmed value without CR, LF or NUL make one header line and nothing more; the forbidden names and the
// safelists match in any letter case and only what they name.
inline void requestHeaderRules(std::string_view name, std::string_view value) {
    using namespace tovri::net;
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    };
    auto upper = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return out;
    };
    if (httpIsToken(name)) {
        if (name.empty())
            std::abort();
        for (char c : name)
            if (c == '\r' || c == '\n' || c == '\0' || c == ':' || c == ' ' || c == '\t' || (unsigned char)c >= 0x7f)
                std::abort();
    }
    const std::string_view trimmed = httpTrimValue(value);
    if (trimmed.size() > value.size() || (trimmed.data() < value.data()) ||
        trimmed.data() + trimmed.size() > value.data() + value.size())
        std::abort();
    for (char edge : {trimmed.empty() ? 'x' : trimmed.front(), trimmed.empty() ? 'x' : trimmed.back()})
        if (edge == ' ' || edge == '\t' || edge == '\r' || edge == '\n')
            std::abort();
    if (httpIsToken(name) && httpIsHeaderValue(trimmed)) {
        // The line the transport writes: one line, its name as given.
        const std::string line = std::string(name) + ": " + std::string(trimmed) + "\r\n";
        if (line.find('\n') != line.size() - 1 || line.find('\r') != line.size() - 2 ||
            line.find('\0') != std::string::npos)
            std::abort();
    }
    const std::string lo = lower(name), up = upper(name);
    if (corsForbiddenHeader(name) != corsForbiddenHeader(lo) || corsForbiddenHeader(name) != corsForbiddenHeader(up))
        std::abort();
    if (corsSafeHeader(name, value) != corsSafeHeader(up, value))
        std::abort();
    if (corsSafeHeader(name, value)) {
        if (value.size() > 128 ||
            (lo != "accept" && lo != "accept-language" && lo != "content-language" && lo != "content-type"))
            std::abort();
        for (unsigned char c : value)
            if (c == '\r' || c == '\n' || c == 0 || c == '"' || c == '{' || c == 0x7f)
                std::abort();
    }
    if ((lo == "set-cookie" || lo == "set-cookie2") && corsExposedHeader(name, value))
        std::abort();
    if (corsExposedHeader(name, "") != corsExposedHeader(up, ""))
        std::abort();
}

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
        requestHeaderRules(h.name, h.value);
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
