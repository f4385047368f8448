#pragma once
// Splits one response header line as curl hands it over ("Name: value\r\n"). The name is the text before the first
// colon; the value starts two bytes after it (one separator byte is assumed, so "Name:value" gives "alue") and ends
// before the first CR LF. Lines without a colon (the status line, the empty line) give false.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tovri::net {

struct HttpHeaderLine {
    std::string_view name;
    std::string_view value;
};

inline bool splitHttpHeaderLine(const char* line, size_t n, HttpHeaderLine& out) {
    out = HttpHeaderLine();
    if (!line || n == 0)
        return false;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
    if (!colon)
        return false;
    const size_t p = size_t(colon - line);
    out.name = std::string_view(line, p);
    if (p + 2 <= n) {
        const char* start = line + p + 2;
        size_t len = n - (p + 2);
        for (size_t i = 0; i + 1 < len; ++i) {
            if (start[i] == '\r' && start[i + 1] == '\n') {
                len = i;
                break;
            }
        }
        out.value = std::string_view(start, len);
    }
    return true;
}

} // namespace tovri::net
