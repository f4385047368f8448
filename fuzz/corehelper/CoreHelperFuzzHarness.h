#pragma once
// One fuzz input through the core text parsers: URL parsing and link resolution, base64, UTF-8 decoding and the
// regex-based CSS helpers. The first byte picks the parser; the rest is the input. Used by the libFuzzer program
// and by the seed replay test.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/private/Base64.h"
#include "common/private/UString.h"
#include "core/helper/RegExp.h"
#include "core/helper/Uri.h"

namespace tovri::fuzz {

inline void coreHelperFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const uint8_t selector = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const stringT text(input.c_str()); // engine texts end at the first NUL

    switch (selector % 5) {
    case 0: {
        // Base URL, then a link after the first newline.
        const size_t nl = input.find('\n');
        const stringT base(input.substr(0, nl).c_str());
        const stringT link(nl == std::string::npos ? "" : input.substr(nl + 1).c_str());
        Uri uri(base);
        stringT resolved = uri.resolveLink(link);
        Uri again(resolved);
        (void)again.resolveLink(stringT("../x"));
        break;
    }
    case 1: {
        stringT decoded = bxutil::base64Decode(input.data(), input.size());
        stringT encoded = bxutil::base64Encode(decoded.c_str(), decoded.size());
        stringT back = bxutil::base64Decode(encoded.c_str(), encoded.size());
        if (back.size() != decoded.size() || memcmp(back.c_str(), decoded.c_str(), back.size()) != 0)
            abort();
        break;
    }
    case 2: {
        bxutil::Utf8ToUtf32 cps(text.c_str());
        bxutil::Utf32ToUtf8 utf8(cps.str());
        // Valid output decodes to the same code points minus those the encoder drops.
        bxutil::Utf8ToUtf32 again(utf8.c_str());
        if (again.length() > cps.length())
            abort();
        (void)cps.str().substr(selector % 7, selector % 5);
        break;
    }
    case 3: {
        stringT copy = text;
        removeComment(copy);
        if (copy.size() > text.size())
            abort();
        break;
    }
    default: {
        (void)stringEscapeUncode(text);
        break;
    }
    }
}

} // namespace tovri::fuzz
