#pragma once
// The cross-origin rules a page loaded over the network is held to: which requests go without a preflight, and
// what the server's "Access-Control-Allow-*" answers allow. Plain functions over header texts (outside bytes).

#include <cstddef>
#include <cstring>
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

// An HTTP token (a method or a header name): one or more of the characters RFC 9110 allows.
inline bool httpIsToken(std::string_view s) {
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
        if (c == 0)
            return false;
    }
    return true;
}

// A header value a request may carry: no CR, LF or NUL (after trimming, which the caller does).
inline bool httpIsHeaderValue(std::string_view s) {
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// A header value without its leading and trailing HTTP whitespace (tab, space, CR, LF), as browsers keep it.
inline std::string_view httpTrimValue(std::string_view s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// The request headers a page never sets (browsers drop them): the engine or curl writes them, or they speak for
// the user.
inline bool corsForbiddenHeader(std::string_view name) {
    static const char* const kNames[] = {"accept-charset",
                                         "accept-encoding",
                                         "access-control-request-headers",
                                         "access-control-request-method",
                                         "connection",
                                         "content-length",
                                         "cookie",
                                         "cookie2",
                                         "date",
                                         "dnt",
                                         "expect",
                                         "host",
                                         "keep-alive",
                                         "origin",
                                         "referer",
                                         "set-cookie",
                                         "te",
                                         "trailer",
                                         "transfer-encoding",
                                         "upgrade",
                                         "via",
                                         "x-http-method",
                                         "x-http-method-override",
                                         "x-method-override"};
    for (const char* forbidden : kNames)
        if (corsEqualNoCase(name, forbidden))
            return true;
    return (name.size() >= 6 && corsEqualNoCase(name.substr(0, 6), "proxy-")) ||
           (name.size() >= 4 && corsEqualNoCase(name.substr(0, 4), "sec-"));
}

// A byte a safelisted header value may not hold without a preflight.
inline bool corsUnsafeByte(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f || std::strchr("\"():<>?@[\\]{}", c) != nullptr;
}

// Whether a request header goes without a preflight: Accept, Accept-Language, Content-Language, and Content-Type
// of a form, multipart or plain text body; each value shorter than 128 bytes and of the bytes browsers allow.
inline bool corsSafeHeader(std::string_view name, std::string_view value) {
    if (value.size() > 128)
        return false;
    const bool accept = corsEqualNoCase(name, "accept");
    const bool language = corsEqualNoCase(name, "accept-language") || corsEqualNoCase(name, "content-language");
    const bool type = corsEqualNoCase(name, "content-type");
    if (!accept && !language && !type)
        return false;
    for (unsigned char c : value) {
        if (language) {
            const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!alnum && !std::strchr(" *,-.;=", c))
                return false;
            if (c == 0)
                return false;
        } else if (corsUnsafeByte(c)) {
            return false;
        }
    }
    if (!type)
        return true;
    const std::string_view mime = corsTrim(value.substr(0, value.find(';')));
    return corsEqualNoCase(mime, "application/x-www-form-urlencoded") || corsEqualNoCase(mime, "multipart/form-data") ||
           corsEqualNoCase(mime, "text/plain");
}

// Whether the script of a page may read a response header of a cross-origin answer: the safelisted ones and those
// "Access-Control-Expose-Headers" names ("*" names all); "Set-Cookie" is never read.
inline bool corsExposedHeader(std::string_view name, std::string_view exposeHeaders) {
    if (corsEqualNoCase(name, "set-cookie") || corsEqualNoCase(name, "set-cookie2"))
        return false;
    static const char* const kSafe[] = {"cache-control", "content-language", "content-length", "content-type",
                                        "expires",       "last-modified",    "pragma"};
    for (const char* safe : kSafe)
        if (corsEqualNoCase(name, safe))
            return true;
    return corsListHas(exposeHeaders, name, true);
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
