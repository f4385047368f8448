#pragma once

#include "bx/string.h"

namespace bx {

// Splits "scheme://user:password@host:port/path?query#fragment" into views of the text.
// The host part runs from after "://" to the first "/" (or the end); without that "/" there is no
// path, query or fragment and "?" or "#" stay in the host. A "#" before a "?" after the path start
// fails the split and leaves every part empty.
class UrlView {
public:
    enum Enum { Scheme, UserName, Password, Host, Port, Path, Query, Fragment, Count };

    UrlView() = default;
    void clear();
    bool parse(const StringView& url);
    const StringView& get(Enum token) const { return mTokens[token]; }

private:
    StringView mTokens[Count];
};

} // namespace bx
