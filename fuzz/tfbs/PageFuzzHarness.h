#pragma once
// One fuzz input through the page compiler: the bytes are an HTML page in a folder that does not exist, so only
// absolute links reach files. A compiled page must pass the engine's verifier and hold html with head and body.
// The answer, asserted by the seed replay test: 1 for a compiled page, or 1,000,000 plus the line of the error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Document_generated.h"
#include "PageCompiler.h"

namespace tovri::fuzz {

inline size_t pageFuzzOne(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic diagnostic;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!tfbs::compilePage("/nonexistent-fuzz-folder/p.html", text, {}, out, &diagnostic)) {
        if (!out.empty() || diagnostic.message.empty() || diagnostic.line < 0)
            abort();
        return 1000000 + size_t(diagnostic.line);
    }
    if (!tfbs::verifyPage(out.data(), out.size()))
        abort();
    const fbsgen::Element* html = fbsgen::GetDocument(out.data())->root();
    if (!html || html->tag()->str() != "html" || html->children()->size() != 2 ||
        html->children()->Get(0)->tag()->str() != "head" || html->children()->Get(1)->tag()->str() != "body")
        abort();
    return 1;
}

} // namespace tovri::fuzz
