#pragma once
// The cross-origin rules a page loaded over the network is held to: which requests go without a preflight, and
// what the server's "Access-Control-Allow-*" answers allow. Plain functions over header texts (outside bytes).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovri::net {

inline std::string_view corsTrim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

inline bool corsEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "Access-Control-Allow-Origin" allows origin: exactly that origin, or "*".
inline bool corsAllowsOrigin(std::string_view allowOrigin, std::string_view origin) {
    const std::string_view v = corsTrim(allowOrigin);
    return !origin.empty() && (v == "*" || v == origin);
}

// Whether a comma-separated answer ("Access-Control-Allow-Methods" or "-Headers") names item or "*".
// Methods compare exactly, header names in any letter case.
inline bool corsListHas(std::string_view list, std::string_view item, bool foldCase) {
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view part = corsTrim(list.substr(0, comma));
        if (part == "*" || (foldCase ? corsEqualNoCase(part, item) : part == item))
            return !item.empty();
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

inline bool corsSimpleMethod(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "POST";
}

// Whether a request header goes without a preflight: Accept, Accept-Language, Content-Language, and Content-Type
// of a form, multipart or plain text body.
inline bool corsSafeHeader(std::string_view name, std::string_view value) {
    if (corsEqualNoCase(name, "accept") || corsEqualNoCase(name, "accept-language") ||
        corsEqualNoCase(name, "content-language"))
        return true;
    if (!corsEqualNoCase(name, "content-type"))
        return false;
    const std::string_view mime = corsTrim(value.substr(0, value.find(';')));
    return corsEqualNoCase(mime, "application/x-www-form-urlencoded") || corsEqualNoCase(mime, "multipart/form-data") ||
           corsEqualNoCase(mime, "text/plain");
}

// The names of the headers that need a preflight, lower-cased, sorted, without repeats, joined by ','
// (the "Access-Control-Request-Headers" of the preflight); empty when there are none.
template <typename Headers> std::string corsUnsafeHeaderNames(const Headers& headers) {
    std::vector<std::string> names;
    for (const auto& h : headers) {
        const std::string_view name(h.first.c_str(), h.first.size());
        const std::string_view value(h.second.c_str(), h.second.size());
        if (corsSafeHeader(name, value))
            continue;
        std::string lower(name);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        names.push_back(std::move(lower));
    }
    for (size_t i = 1; i < names.size(); ++i)
        for (size_t j = i; j > 0 && names[j] < names[j - 1]; --j)
            std::swap(names[j], names[j - 1]);
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && names[i] == names[i - 1])
            continue;
        if (!out.empty())
            out += ',';
        out += names[i];
    }
    return out;
}

} // namespace tovri::net
