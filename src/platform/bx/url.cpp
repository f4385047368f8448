#include "bx/url.h"

namespace bx {

void UrlView::clear() {
    for (StringView& token : mTokens) {
        token.clear();
    }
}

bool UrlView::parse(const StringView& url) {
    clear();
    const char* begin = url.getPtr();
    const char* end = url.getTerm();

    StringView scheme;
    const char* authority = begin;
    StringView sep = strFind(url, "://");
    if (sep.getPtr() != nullptr) {
        scheme = StringView(begin, sep.getPtr());
        authority = sep.getTerm();
    }

    const char* slash = strFind(StringView(authority, end), '/');
    const char* authorityEnd = slash != nullptr ? slash : end;

    StringView path, query, fragment;
    if (slash != nullptr) {
        const StringView rest(slash, end);
        const char* question = strFind(rest, '?');
        const char* hash = strFind(rest, '#');
        if (question != nullptr && hash != nullptr && hash < question) {
            return false;
        }
        const char* pathEnd = question != nullptr ? question : (hash != nullptr ? hash : end);
        path = StringView(slash, pathEnd);
        if (question != nullptr) {
            query = StringView(question + 1, hash != nullptr ? hash : end);
        }
        if (hash != nullptr) {
            fragment = StringView(hash + 1, end);
        }
    }

    // User information ends at the last "@" of the host part.
    const char* host = authority;
    StringView user, password;
    for (const char* p = authorityEnd; p > authority; --p) {
        if (p[-1] == '@') {
            const StringView info(authority, p - 1);
            const char* colon = strFind(info, ':');
            user = colon != nullptr ? StringView(info.getPtr(), colon) : info;
            if (colon != nullptr) {
                password = StringView(colon + 1, info.getTerm());
            }
            host = p;
            break;
        }
    }

    // A bracketed address keeps its colons; the port follows the closing bracket.
    const char* portSearch = host;
    if (host < authorityEnd && *host == '[') {
        const char* close = strFind(StringView(host, authorityEnd), ']');
        portSearch = close != nullptr ? close : authorityEnd;
    }
    const char* colon = strFind(StringView(portSearch, authorityEnd), ':');
    StringView hostView(host, colon != nullptr ? colon : authorityEnd);
    StringView port = colon != nullptr ? StringView(colon + 1, authorityEnd) : StringView();

    mTokens[Scheme] = scheme;
    mTokens[UserName] = user;
    mTokens[Password] = password;
    mTokens[Host] = hostView;
    mTokens[Port] = port;
    mTokens[Path] = path;
    mTokens[Query] = query;
    mTokens[Fragment] = fragment;
    return true;
}

} // namespace bx
