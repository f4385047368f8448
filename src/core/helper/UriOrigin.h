#pragma once
// The origin of an address as browsers write it: scheme, host and port lower-cased, the scheme's default port
// (80 for http and ws, 443 for https and wss) left out, so that "http://h/" and "http://h:80/" are one origin.

#include "common/private/stringT.h"
#include "core/helper/Uri.h"

namespace tovri {

// The port of an origin: the address's own, or empty for its scheme's default.
inline stringT hf_originPort(const stringT& scheme, const stringT& port) {
    const stringT s = scheme.toLowerCase();
    if (((s == "http" || s == "ws") && port == "80") || ((s == "https" || s == "wss") && port == "443"))
        return stringT();
    return port;
}

// "scheme://host" with ":port" when the port is not the scheme's default.
inline stringT hf_originOf(const Uri& uri) {
    stringT origin = uri.getScheme().toLowerCase() + "://" + uri.getHost().toLowerCase();
    const stringT port = hf_originPort(uri.getScheme(), uri.getPort());
    if (!port.empty())
        origin += ":" + port;
    return origin;
}

} // namespace tovri
