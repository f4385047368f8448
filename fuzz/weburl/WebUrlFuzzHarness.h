#pragma once
// One fuzz input through the web address parser: "base\ninput\nvalue". The input is parsed against the base, its
// serialisation must parse again to itself, each setter takes the value and leaves an address that parses to its own
// serialisation, and a form list serialises the same after a round. Used by the libFuzzer program and by the seed
// replay test; answers whether the input parsed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/helper/Uri.h"
#include "core/helper/WebUrl.h"

namespace tovri::fuzz {

inline void webUrlCheckStable(const WebUrl& url) {
    WebUrl again;
    if (!WebUrl::parse(url.href(), nullptr, again) || again.href() != url.href())
        abort();
}

inline bool webUrlFuzzOne(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nl = all.find('\n');
    const std::string_view baseText = all.substr(0, nl);
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    const size_t nl2 = rest.find('\n');
    const std::string_view input = rest.substr(0, nl2);
    const std::string_view value = nl2 == std::string_view::npos ? std::string_view() : rest.substr(nl2 + 1);

    WebUrl base;
    const bool hasBase = WebUrl::parse(baseText, nullptr, base);
    if (hasBase)
        webUrlCheckStable(base);
    WebUrl url;
    const bool parsed = WebUrl::parse(input, hasBase ? &base : nullptr, url);
    if (parsed) {
        webUrlCheckStable(url);
        (void)url.origin();
        void (WebUrl::*const kSetters[])(std::string_view) = {
            &WebUrl::setProtocol, &WebUrl::setUsername, &WebUrl::setPassword, &WebUrl::setHost, &WebUrl::setHostname,
            &WebUrl::setPort,     &WebUrl::setPathname, &WebUrl::setSearch,   &WebUrl::setHash};
        for (auto setter : kSetters) {
            WebUrl changed = url;
            (changed.*setter)(value);
            webUrlCheckStable(changed);
        }
        // The engine's address of the same text names the same host.
        const Uri uri(stringT(url.href().c_str(), uint32_t(url.href().size())));
        if (hf_isWebAddress(uri) && std::string(uri.getHost().c_str()) != url.hostname())
            abort();
    }
    const std::string once = WebUrl::serializeForm(WebUrl::parseForm(input));
    if (WebUrl::serializeForm(WebUrl::parseForm(once)) != once)
        abort();
    return parsed;
}

} // namespace tovri::fuzz
